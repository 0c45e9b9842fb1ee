#include "platform/shell/gtk/main_loop.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace tessarindle::platform::shell {
namespace {

using Work = std::move_only_function<void()>;

std::atomic<std::thread::id> main_thread;

gboolean run_once(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

void adopt_main_thread() { main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return main_thread.load() == std::this_thread::get_id(); }

void post_to_main_loop(Work work) {
  // Always queued, never run in place (g_main_context_invoke would run it on
  // a worker whenever the loop is not running).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new Work(std::move(work)), destroy);
}

}  // namespace tessarindle::platform::shell
