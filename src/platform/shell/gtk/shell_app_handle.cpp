/*
 * Implements the program's AppHandle over a weak pointer to the shell core, so calls from any
 * thread reach the main loop without keeping the core alive. emit posts a script evaluation,
 * operate_window applies operations to the window with the matching label, and exit either ends
 * the process at once or records the first code and quits the application, leaving Shell::run to
 * end the process after the loop.
 */
#include "platform/shell/gtk/shell_app_handle.hpp"

#include <cstdlib>

#include "platform/shell/gtk/application.hpp"
#include "platform/shell/bridge_text.hpp"
#include "platform/shell/gtk/main_loop.hpp"
#include "platform/shell/gtk/shell_core.hpp"
#include "platform/shell/gtk/window.hpp"

namespace tessarindle::platform::shell {
namespace {

class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(std::weak_ptr<ShellCore> core) : core_(std::move(core)) {}

  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    // expired() takes no reference: a worker must never hold the last one.
    if (core_.expired()) return std::unexpected(std::string("the application is gone"));
    post_to_main_loop([core = core_, script = event_dispatch_script(event, payload)] {
      // The core may be gone, or the view not yet made, when this runs; the event is then dropped.
      auto c = core.lock();
      if (!c || c->view == nullptr) return;
      webkit_web_view_evaluate_javascript(c->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
    return {};
  }

  void operate_window(std::string_view label, std::vector<WindowOperation> operations) override {
    auto apply = [core = core_, label = std::string(label), operations = std::move(operations)] {
      auto c = core.lock();
      // Operations for any other label are ignored, since the shell has one window.
      if (!c || c->window == nullptr || label != c->config.window.label) return;
      for (WindowOperation operation : operations) shell::operate_window(c->window, operation);
    };
    if (on_main_thread()) {
      apply();
    } else {
      post_to_main_loop(std::move(apply));
    }
  }

  void exit(int code) override {
    // With the core gone there is nothing to shut down, and before_exit is not run.
    if (core_.expired()) std::_Exit(code);
    auto request = [core = core_, code] {
      auto c = core.lock();
      if (!c) std::_Exit(code);
      // Before the loop runs, during setup, there is no loop to quit, so the process ends here.
      if (!c->loop_running) end_process(*c, code);
      if (c->exit_requested) return;  // the first request decides the code
      c->exit_requested = true;
      c->exit_code = code;
      quit_application(*c);
    };
    // On the main thread at once, so that a window-event handler knows that
    // the program is ending before it returns.
    if (on_main_thread()) {
      request();
    } else {
      post_to_main_loop(std::move(request));
    }
  }

 private:
  std::weak_ptr<ShellCore> core_;
};

}  // namespace

std::shared_ptr<AppHandle> make_app_handle(std::weak_ptr<ShellCore> core) {
  return std::make_shared<ShellAppHandle>(std::move(core));
}

void end_process(ShellCore& core, int code) {
  // An empty before_exit is skipped.
  if (core.config.before_exit) core.config.before_exit();
  std::_Exit(code);
}

}  // namespace tessarindle::platform::shell
