// The running application as the program's code sees it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessarindle::platform::shell {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with its payload (keys in the order given) to the
  // page's listeners. Safe from
  // any thread: the event is handed to the main loop and not waited for.
  // Fails (with the shell's text) when the application is gone.
  virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Shows the main window, raises it and gives it the focus. Safe from any
  // thread: handed to the main loop and not waited for.
  virtual void show_window() = 0;

  // Asks the event loop to end; the process then exits with `code`. When the
  // loop is already gone the process ends at once.
  virtual void exit(int code) = 0;
};

}  // namespace tessarindle::platform::shell
