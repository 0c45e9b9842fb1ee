// What the parts of the shell share: the program's configuration and the
// GTK and WebKit objects of the one window. Touched on the main thread only;
// other threads reach it through the AppHandle, which posts to the main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

#include "platform/shell/drag_tracker.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window_fit.hpp"

namespace tessarindle::platform::shell {

struct ShellCore {
  explicit ShellCore(ShellConfig c) : config(std::move(c)) {}
  ~ShellCore();
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  ShellConfig config;
  GtkApplication* application = nullptr;  // owned
  WebKitWebContext* web_context = nullptr;  // owned; the primary instance's only
  WebKitUserContentManager* content = nullptr;  // owned; the primary instance's only
  GtkWidget* window = nullptr;  // owned by GTK once created; null after it is destroyed
  WebKitWebView* view = nullptr;  // inside the window; null with it
  std::shared_ptr<AppHandle> handle;
  WindowFit window_fit;  // the window's size and minimum size as fitted to its screen
  DragTracker drags;
  std::uint64_t last_listener_id = 0;
  bool loop_running = false;
  bool exit_requested = false;
  int exit_code = 0;
};

}  // namespace tessarindle::platform::shell
