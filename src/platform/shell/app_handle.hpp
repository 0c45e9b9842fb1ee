// The running application as the program's code sees it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessarindle::platform::shell {

enum class WindowOperation {
  Show,        // shown when hidden
  Unminimize,  // restored from a minimised state
  Focus,       // given the keyboard focus (not restored by itself)
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with its payload (keys in the order given) to the
  // page's listeners. Safe from
  // any thread: the event is handed to the main loop and not waited for.
  // Fails (with the shell's text) when the application is gone.
  virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Applies the operations, in order, to the window labelled `label` when
  // there is one; each is attempted whatever the one before did. Safe from
  // any thread: run at once on the main thread, else handed to the main
  // loop and not waited for.
  virtual void operate_window(std::string_view label, std::vector<WindowOperation> operations) = 0;

  // Asks the event loop to end; the process then exits with `code`. When the
  // loop is already gone the process ends at once.
  virtual void exit(int code) = 0;
};

}  // namespace tessarindle::platform::shell
