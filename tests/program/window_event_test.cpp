// The window-close rule, and the GLib messages that reach the program's log.
#include <glib.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib.hpp"
#include "log_capture.hpp"
#include "platform/shell/gtk/glib_log.hpp"

namespace tessarindle {
namespace {

namespace shell = platform::shell;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// emit and operate_window do nothing. Only the exit codes are kept, in call order.
class RecordingHandle final : public shell::AppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
  void operate_window(std::string_view, std::vector<shell::WindowOperation>) override {}
  void exit(int code) override { exits.push_back(code); }
  std::vector<int> exits;
};

// Every label, the empty one included, leads to exactly one exit with code 0 and one INFO line.
TEST(WindowEvent, ACloseRequestOfAnyWindowLogsAndExitsWithZero) {
  for (const char* label : {"main", "other", ""}) {
    test_support::LogCapture log;
    auto handle = std::make_shared<RecordingHandle>();
    handle_window_event(handle, {label, shell::WindowEventKind::CloseRequested});
    EXPECT_THAT(handle->exits, ElementsAre(0)) << label;
    EXPECT_THAT(log.lines(), ElementsAre(" INFO main_window_closed_exiting")) << label;
  }
}

TEST(WindowEvent, OtherEventsAreIgnored) {
  test_support::LogCapture log;
  auto handle = std::make_shared<RecordingHandle>();
  // An event that is not a close request neither exits nor logs.
  handle_window_event(handle, {"main", shell::WindowEventKind::Other});
  EXPECT_THAT(handle->exits, IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
}

// After route_glib_log, debug messages are dropped, info and message both become INFO, warning
// becomes WARN and critical becomes ERROR. The level is padded to five characters, and the text
// keeps its quotes unescaped.
TEST(GlibLog, MessagesBecomeLinesByLevelAndDebugIsDropped) {
  test_support::LogCapture log;
  shell::route_glib_log();
  g_debug("not written");
  g_info("an info");
  g_message("a message");
  g_warning("a warning with \"quotes\"");
  g_critical("a critical");
  EXPECT_THAT(log.lines(), ElementsAre(" INFO an info", " INFO a message", " WARN a warning with \"quotes\"",
                                       "ERROR a critical"));
}

}  // namespace
}  // namespace tessarindle
