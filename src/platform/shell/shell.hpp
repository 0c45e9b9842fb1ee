// The desktop shell: one GTK window holding a WebKit web view that shows the
// program's own page from an app-local origin, the command bridge between
// page and native code, events to the page, drag and drop, the file dialog,
// and the exit of the process. Knows nothing of the program's commands: the
// program plugs in through ShellConfig.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/app_handle.hpp"
#include "platform/shell/call.hpp"

namespace tessarindle::platform::shell {

// The page's origin: a custom scheme registered as secure and CORS-enabled.
inline constexpr std::string_view kScheme = "tessarindle";
inline constexpr std::string_view kOrigin = "tessarindle://localhost";

struct WindowSettings {
  std::string label;
  std::string title;
  std::string url;  // an application path such as "index.html"
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool maximizable = true;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool drag_drop = true;
};

struct RgbaImage {
  int width = 0, height = 0;
  std::span<const std::uint8_t> pixels;  // rows from the top, 4 bytes a pixel
};

struct SchemeResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class WindowEventKind { CloseRequested, Other };

struct WindowEvent {
  std::string window_label;
  WindowEventKind kind;
};

struct ShellConfig {
  // The reverse-domain identifier under which the program is one instance
  // per session bus (without a bus, each start is an instance of its own).
  std::string application_id;
  // This start's paths, absolute (absolute_paths), in order.
  std::vector<std::string> paths;
  WindowSettings window;
  RgbaImage window_icon;
  // Answers a request on the app-local origin, given its path (may hold a
  // query or fragment); none: the request fails. Called on the main thread.
  std::function<std::optional<SchemeResponse>(std::string_view path)> serve;
  // The permission check of a platform call: the command key, the calling
  // window's label and whether the caller is the program's own page.
  std::function<bool(std::string_view command_key, std::string_view window_label, bool local_origin)> allow;
  // The program's own commands; false: not one of them. Main thread.
  std::function<bool(const std::shared_ptr<AppHandle>&, Call call)> handle_command;
  // Runs when the event loop starts, after the window exists and before the
  // page can send a command, in a start that runs a window; an error ends
  // the program with a report and exit code 101.
  std::function<std::expected<void, std::string>(const std::shared_ptr<AppHandle>&)> setup;
  // Paths to add to the program's list, in order: this start's own
  // (from_another_start false, before the page loads), then those of each
  // later start of the program in the same session, which hands them over and
  // ends (true, possibly none; the shell then shows the window). Main thread.
  std::function<void(const std::shared_ptr<AppHandle>&, std::vector<std::string> paths, bool from_another_start)>
      open_paths;
  // Every window event. Main thread.
  std::function<void(const std::shared_ptr<AppHandle>&, const WindowEvent&)> on_window_event;
  // The program's last step before the process ends through AppHandle::exit
  // or a failed setup (the process ends without running destructors, so
  // whatever must reach the disk is flushed here). Main thread.
  std::function<void()> before_exit;
  // Lets a WebDriver session drive the window (tests only).
  bool allow_automation = false;
};

class Shell {
 public:
  // Opens the display and registers the application on the session bus,
  // which decides whether this start is the program's primary instance;
  // fails when there is no display, GTK cannot start or the registration
  // fails.
  static std::expected<std::unique_ptr<Shell>, std::string> build(ShellConfig config);
  ~Shell();

  // The primary instance creates the window, calls the setup hook, hands in
  // this start's paths and runs the event loop until the program exits.
  // Another instance opens no window: it hands its paths to the primary one
  // and ends with the exit status that one answers (0). Never returns.
  [[noreturn]] void run();

  std::shared_ptr<AppHandle> handle() const;

 private:
  struct Impl;
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessarindle::platform::shell
