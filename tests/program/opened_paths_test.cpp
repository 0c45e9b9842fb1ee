// What fills the opened-files list: the command line read for its options
// and paths, the paths made absolute, and the handler that adds them and
// tells the page.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/opened_files.hpp"
#include "lib.hpp"
#include "log_capture.hpp"
#include "platform/shell/command_line.hpp"
#include "recording_app_handle.hpp"

namespace tessarindle {
namespace {

namespace fs = std::filesystem;
using platform::shell::absolute_path;
using platform::shell::absolute_paths;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the command line asks for, as one readable line.
std::string asked(const platform::shell::CommandLine& line) {
  using namespace platform::shell;
  // Each path is printed inside brackets, so an empty path still shows as "[]" and the "" case
  // reads "open []".
  if (const auto* open = std::get_if<OpenPaths>(&line)) {
    std::string out = "open";
    for (const char* path : open->paths) out += std::string(" [") + path + "]";
    return out;
  }
  if (std::holds_alternative<ShowHelp>(line)) return "help";
  if (std::holds_alternative<ShowVersion>(line)) return "version";
  // Reached only after the OpenPaths, ShowHelp and ShowVersion checks fail; std::get throws if the
  // line holds any alternative other than UnknownOption.
  return "unknown " + std::get<UnknownOption>(line).option;
}

TEST(CommandLine, OptionsUntilTheirEndAndPathsEverywhereElse) {
  const struct {
    std::vector<const char*> arguments;
    const char* asked;
  } cases[] = {
      {{}, "open"},
      {{"a.pdf", "/srv/b.pdf"}, "open [a.pdf] [/srv/b.pdf]"},
      {{"--help"}, "help"},
      {{"--version"}, "version"},
      {{"a.pdf", "--help", "b.pdf"}, "help"},
      {{"a.pdf", "--version"}, "version"},
      // The first option decides.
      {{"--help", "--version"}, "help"},
      {{"--version", "--bogus"}, "version"},
      {{"--bogus", "--help"}, "unknown --bogus"},
      {{"a.pdf", "-x"}, "unknown -x"},
      {{"-h"}, "unknown -h"},
      {{"--help=all"}, "unknown --help=all"},
      {{"--he"}, "unknown --he"},
      {{"---"}, "unknown ---"},
      // After "--" every argument is a path, whatever it looks like.
      {{"--", "-x.pdf"}, "open [-x.pdf]"},
      {{"a.pdf", "--", "--help", "--", "-"}, "open [a.pdf] [--help] [--] [-]"},
      {{"--"}, "open"},
      {{"--", "--version"}, "open [--version]"},
      // "-" names a file of that name: nothing is read from standard input.
      {{"-"}, "open [-]"},
      {{""}, "open []"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The arguments are bracketed in the failure message, so empty and dash-only arguments stay
    // visible.
    for (const char* argument : c.arguments) shown += std::string(" [") + argument + "]";
    EXPECT_EQ(asked(platform::shell::parse_command_line(c.arguments)), c.asked) << shown;
  }
}

// The folder and path are joined with one "/" and never normalised. For example, "" with "/home/u"
// gives "/home/u/", and "x" with "/" gives "/x", not "//x".
TEST(AbsolutePath, PutsTheCurrentFolderBeforeARelativePathAndChangesNothingElse) {
  const struct {
    const char* path;
    const char* folder;
    const char* absolute;
  } cases[] = {
      {"a.pdf", "/home/u", "/home/u/a.pdf"},
      {"/srv/a.pdf", "/home/u", "/srv/a.pdf"},
      {"//srv//./a.pdf", "/home/u", "//srv//./a.pdf"},
      {"./x", "/home/u", "/home/u/./x"},
      {"../x", "/home/u", "/home/u/../x"},
      {"sub/dir/", "/home/u", "/home/u/sub/dir/"},
      {"", "/home/u", "/home/u/"},
      {"-x", "/home/u", "/home/u/-x"},
      {"--help", "/home/u", "/home/u/--help"},
      {"my file ü 日本.pdf", "/home/ü u", "/home/ü u/my file ü 日本.pdf"},
      {"x", "/", "/x"},
  };
  // The path is quoted in the message so that the empty-path case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(absolute_path(c.path, c.folder), c.absolute) << '"' << c.path << '"';
}

// The current folder is read only for a relative path: with it gone,
// absolute paths still pass and a relative one fails.
TEST(AbsolutePaths, ReadTheCurrentFolderOnlyForRelativePaths) {
  // The test's own folder is kept so the process can return to it once the gone-folder part is
  // done.
  const fs::path test_folder = fs::current_path();
  const char* const mixed[] = {"/abs.pdf", "rel.pdf"};
  EXPECT_EQ(absolute_paths(mixed), (std::vector<std::string>{"/abs.pdf", test_folder.string() + "/rel.pdf"}));

  // The process id keeps parallel test processes from sharing the folder. The folder is entered
  // and then removed, so the current folder no longer exists.
  const fs::path gone = fs::temp_directory_path() / ("tessarindle-gone-" + std::to_string(::getpid()));
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);
  const char* const absolute[] = {"/abs.pdf"};
  // Both calls must run while the current folder is gone. It is restored right after them, before
  // any check, so later tests run in a real folder.
  const auto without_folder = absolute_paths(absolute);
  const auto needing_folder = absolute_paths(mixed);
  fs::current_path(test_folder);
  EXPECT_EQ(without_folder, std::vector<std::string>{"/abs.pdf"});
  // The error text ends with the system's message for the missing folder.
  EXPECT_EQ(needing_folder, std::unexpected(std::string("cannot read the current folder: No such file or directory")));
}

// value() throws if the drain fails, so a failed drain shows up as a test error rather than as an
// empty list.
std::vector<std::string> drain(SharedState& state) { return commands::opened_files::drain_opened_files(state).value(); }

TEST(OpenedPaths, JoinTheListInOrderAndAnotherStartsTellThePage) {
  using Events = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    std::vector<std::string> paths;
    bool from_another_start;
    Events events;
    std::vector<std::string> log;
  } cases[] = {
      {"this start's own", {"/b.pdf", "/a.pdf"}, false, {}, {R"( INFO opened_files_added count=2 from="command_line")"}},
      {"another start's",
       {"/b.pdf", "/a.pdf", "/b.pdf"},
       true,
       {{"opened-files-ready", "null"}},
       {R"( INFO opened_files_added count=3 from="another_start")"}},
      {"another start without paths", {}, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    SharedState state(AppState{});
    // A path already waiting in the list shows that new paths are appended after it rather than
    // replacing it. Duplicates are kept too: the second case adds "/b.pdf" twice, and the log
    // counts 3.
    ASSERT_TRUE(state.lock([](AppState& s) { s.opened_files = {"/waiting.txt"}; }));
    test_support::RecordingAppHandle app;
    // Only paths from another start send "opened-files-ready" to the page. With no paths at all,
    // nothing is logged and no event is sent.
    handle_opened_paths(state, app, c.paths, c.from_another_start);
    std::vector<std::string> expected{"/waiting.txt"};
    expected.insert(expected.end(), c.paths.begin(), c.paths.end());
    EXPECT_EQ(log.lines(), c.log);
    EXPECT_EQ(drain(state), expected);
    EXPECT_EQ(app.events(), c.events);
  }
}

TEST(OpenedPaths, ABrokenStateLockIsLoggedAndThePageHearsNothing) {
  test_support::LogCapture log;
  SharedState state(AppState{});
  // A callback that throws inside lock leaves the state in the broken condition that the handler
  // below must cope with.
  EXPECT_ANY_THROW((void)state.lock([](AppState&) -> int { throw 1; }));
  test_support::RecordingAppHandle app;
  // The handler does not throw here: it logs a WARN with the lock error and sends the page no
  // event.
  handle_opened_paths(state, app, {"/a.pdf"}, true);
  EXPECT_THAT(log.lines(), ElementsAre(" WARN opened_files_add_failed error=State lock failed"));
  EXPECT_THAT(app.events(), IsEmpty());
}

}  // namespace
}  // namespace tessarindle
