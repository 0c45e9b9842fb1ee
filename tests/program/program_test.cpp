// The whole program as a user meets it: started as its own process with a
// private environment, on the X display (with a window manager) that
// scripts/test provides.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback.hpp"
#include "program/session_bus.hpp"
#include "program/tool.hpp"
#include "temp_folder.hpp"

namespace tessarindle {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Only a hung program reaches it.
constexpr auto kDeadline = std::chrono::seconds(60);

// Calls `probe` until it gives a value or the deadline passes.
template <class T>
std::optional<T> poll(const std::function<std::optional<T>()>& probe) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    if (auto v = probe()) return v;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using test_support::c_strings;
using test_support::capture;

// A fresh folder for each run: the home, the data, cache and temporary
// folders, a session bus of its own, and the environment that points at them.
class Sandbox {
 public:
  Sandbox() {
    for (const char* sub : {"home", "appdata", "data", "cache", "tmp", "runtime"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    set("HOME", (root_ / "home").string());
    set("APPDATA", (root_ / "appdata").string());
    set("XDG_DATA_HOME", (root_ / "data").string());
    set("XDG_CACHE_HOME", (root_ / "cache").string());
    set("XDG_RUNTIME_DIR", (root_ / "runtime").string());
    set("TMPDIR", (root_ / "tmp").string());
    set("TESSARINDLE_API_BASE_URL", "http://127.0.0.1:" + std::to_string(test_support::closed_loopback_port()));
    set("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    for (const char* inherited : {"PATH", "DISPLAY"}) {
      if (const char* value = std::getenv(inherited)) set(inherited, value);
    }
  }
  void set(const std::string& name, const std::string& value) {
    unset(name);
    env_.push_back(name + "=" + value);
  }
  void unset(const std::string& name) {
    std::erase_if(env_, [&](const std::string& e) { return e.starts_with(name + "="); });
  }

  const fs::path& root() const { return root_; }
  bool has_bus() const { return !bus_.address().empty(); }
  fs::path log_file() const { return root_ / "home" / "Library" / "Logs" / "Tessarindle" / "tessarindle.log"; }
  std::vector<std::string> environment() const { return env_; }

 private:
  test_support::SessionBus bus_;
  test_support::TempFolder root_{"tessarindle-program"};
  std::vector<std::string> env_;
};

// The program, started with the sandbox's environment and `paths` on its
// command line, in the test's current folder; killed if a test leaves it
// running.
class Program {
 public:
  explicit Program(const Sandbox& sandbox, std::vector<std::string> paths = {})
      : stderr_path_(sandbox.root() / ("stderr-" + std::to_string(++started_) + ".txt")) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv{TESSARINDLE_BINARY};
    argv.insert(argv.end(), paths.begin(), paths.end());
    auto env = sandbox.environment();
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // The exit code, once the program has ended (none: still running at the
  // deadline, or killed by a signal).
  std::optional<int> wait_for_exit() {
    return poll<int>([&]() -> std::optional<int> {
      if (exit_code_) return exit_code_;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    });
  }

  std::string stderr_text() const { return read_file(stderr_path_); }

 private:
  static inline int started_ = 0;
  fs::path stderr_path_;
  pid_t pid_ = 0;
  std::optional<int> exit_code_;
};

// The windows the window manager manages, minimised ones included.
std::vector<std::string> client_windows() {
  const std::string list = capture({"xprop", "-root", "_NET_CLIENT_LIST"}).value_or("");
  static const std::regex id("0x[0-9a-f]+");
  std::vector<std::string> windows;
  for (std::sregex_iterator it(list.begin(), list.end(), id), end; it != end; ++it) windows.push_back(it->str());
  return windows;
}

// The window manager's client windows of process `pid`.
std::vector<std::string> windows_of(pid_t pid) {
  std::vector<std::string> windows;
  for (const std::string& window : client_windows()) {
    auto owner = capture({"xprop", "-id", window, "_NET_WM_PID"});
    if (owner && owner->ends_with("= " + std::to_string(pid) + "\n")) windows.push_back(window);
  }
  return windows;
}

std::optional<std::string> window_of(pid_t pid) {
  auto windows = windows_of(pid);
  return windows.empty() ? std::nullopt : std::optional(windows.front());
}

// "Normal" or "Iconic" (minimised), from the window manager.
std::string window_state(const std::string& window) {
  const std::string info = capture({"xprop", "-id", window, "WM_STATE"}).value_or("");
  std::smatch m;
  return std::regex_search(info, m, std::regex("window state: (\\w+)")) ? m[1].str() : "";
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// From xwininfo, for {"-id", window} or {"-root"}.
Geometry geometry_of(std::vector<std::string> which) {
  which.insert(which.begin(), "xwininfo");
  const std::string info = capture(std::move(which)).value_or("");
  const auto field = [&](const char* name) {
    std::smatch m;
    return std::regex_search(info, m, std::regex(std::string(name) + ":\\s+(-?\\d+)")) ? std::stoi(m[1]) : -1;
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

// The window's pixels (P6 PPM) when they show more than a blank surface.
std::optional<std::string> painted_pixels(const std::string& window, const fs::path& shot) {
  if (!capture({"import", "-window", window, "ppm:" + shot.string()})) return std::nullopt;
  const std::string ppm = read_file(shot);
  // "P6\n<w> <h>\n255\n" then RGB triples.
  std::size_t at = 0;
  for (int fields = 0; fields < 4 && at != std::string::npos; ++fields) at = ppm.find_first_of(" \n", at + 1);
  if (at == std::string::npos) return std::nullopt;
  const std::string pixels = ppm.substr(at + 1);
  std::set<std::string> colours;
  for (std::size_t i = 0; i + 3 <= pixels.size() && colours.size() < 64; i += 3) colours.insert(pixels.substr(i, 3));
  if (colours.size() < 64) return std::nullopt;
  return pixels;
}

TEST(Program, TheWindowShowsTheSignInScreenAndClosingItEndsTheProgram) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display; scripts/test provides one";
  Sandbox sandbox;
  Program program(sandbox);
  ASSERT_GT(program.pid(), 0);

  auto window = poll<std::string>([&] { return window_of(program.pid()); });
  ASSERT_TRUE(window) << "no window; stderr: " << program.stderr_text();
  EXPECT_EQ(capture({"xdotool", "getwindowname", *window}), "Tessarindle\n");

  const Geometry g = geometry_of({"-id", *window});
  EXPECT_EQ(g.width, 820);
  EXPECT_EQ(g.height, 900);
  // Centred on the screen; the window manager's frame and panel move it a little.
  const Geometry screen = geometry_of({"-root"});
  EXPECT_NEAR(g.x + g.width / 2, screen.width / 2, 64) << "x " << g.x;
  EXPECT_NEAR(g.y + g.height / 2, screen.height / 2, 64) << "y " << g.y;
  EXPECT_THAT(capture({"xprop", "-id", *window, "WM_NORMAL_HINTS"}).value_or(""),
              HasSubstr("program specified minimum size: 760 by 820"));
  EXPECT_THAT(capture({"xprop", "-id", *window, "_NET_WM_ICON"}).value_or(""), HasSubstr("Icon (32 x 32)"));

  // Set by the window manager once it manages the window ("not found" before).
  auto actions = poll<std::string>([&]() -> std::optional<std::string> {
    auto text = capture({"xprop", "-id", *window, "_NET_WM_ALLOWED_ACTIONS"});
    return text && text->find(" = ") != std::string::npos ? text : std::nullopt;
  });
  ASSERT_TRUE(actions) << "the window manager offers no actions";
  EXPECT_THAT(*actions, HasSubstr("_NET_WM_ACTION_CLOSE"));
  EXPECT_THAT(*actions, Not(HasSubstr("_NET_WM_ACTION_MAXIMIZE_HORZ")));
  EXPECT_THAT(*actions, Not(HasSubstr("_NET_WM_ACTION_MAXIMIZE_VERT")));

  // The sign-in screen, once it has painted and settled (two equal looks).
  const fs::path shot = sandbox.root() / "shot.ppm";
  std::string previous;
  auto settled = poll<std::string>([&]() -> std::optional<std::string> {
    auto pixels = painted_pixels(*window, shot);
    if (!pixels) return std::nullopt;
    const bool same = *pixels == previous;
    previous = std::move(*pixels);
    return same ? std::optional<std::string>(previous) : std::nullopt;
  });
  ASSERT_TRUE(settled) << "the page never painted";
  fs::create_directories(TESSARINDLE_TEST_ARTIFACTS);
  EXPECT_TRUE(capture({"convert", "ppm:" + shot.string(), std::string(TESSARINDLE_TEST_ARTIFACTS) + "/sign-in.png"}));

  // A real close request: the window manager sends WM_DELETE_WINDOW.
  ASSERT_TRUE(capture({"wmctrl", "-i", "-c", *window}));
  EXPECT_EQ(program.wait_for_exit(), 0) << program.stderr_text();

  const auto log = lines_of(read_file(sandbox.log_file()));
  ASSERT_GE(log.size(), 2u);
  EXPECT_THAT(log.front(), ::testing::MatchesRegex(
                               R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z  INFO tessarindle_started version="1\.0\.0")"));
  EXPECT_THAT(log.back(), EndsWith("Z  INFO main_window_closed_exiting"));
}

// Later starts in the same session (on the same bus) hand their paths to the
// running program and end at once without a window of their own; the running
// program adds the paths and comes back from the minimised state. After
// "--" every argument is a path, even one that looks like an option
// (GApplication's own included).
TEST(Program, LaterStartsHandTheirPathsToTheRunningProgramAndEnd) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display; scripts/test provides one";
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.has_bus());
  Program first(sandbox, {"", "--", "-x", "a.pdf"});
  auto window = poll<std::string>([&] { return window_of(first.pid()); });
  ASSERT_TRUE(window) << "no window; stderr: " << first.stderr_text();

  const struct {
    const char* name;
    std::vector<std::string> paths;
  } cases[] = {
      {"with paths", {"--", "--help", "--gapplication-service", "../ü b.pdf"}},
      {"without paths", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(capture({"xdotool", "windowminimize", "--sync", *window}));
    const auto started = std::chrono::steady_clock::now();
    Program later(sandbox, c.paths);
    EXPECT_EQ(later.wait_for_exit(), 0) << later.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(windows_of(first.pid()), std::vector<std::string>{*window});
    EXPECT_THAT(windows_of(later.pid()), ::testing::IsEmpty());
    EXPECT_TRUE(poll<bool>([&] { return window_state(*window) == "Normal" ? std::optional(true) : std::nullopt; }))
        << "the window stays minimised";
  }

  const auto added = poll<std::vector<std::string>>([&]() -> std::optional<std::vector<std::string>> {
    std::vector<std::string> lines;
    for (const auto& line : lines_of(read_file(sandbox.log_file()))) {
      if (line.find("opened_files_added") != std::string::npos) lines.push_back(line.substr(line.find("Z  ") + 3));
    }
    return lines.size() >= 2 ? std::optional(lines) : std::nullopt;
  });
  ASSERT_TRUE(added);
  EXPECT_THAT(*added, ::testing::ElementsAre(R"(INFO opened_files_added count=3 from="command_line")",
                                             R"(INFO opened_files_added count=3 from="another_start")"));
  EXPECT_EQ(window_of(first.pid()), window) << "the first program ended";
}

// With DBUS_SESSION_BUS_ADDRESS pointing where nothing listens, each start
// runs on its own: a window and its paths of its own and the tray icon's
// warning. The first, which no other window runs beside, removes the folders
// of earlier expansions all the same.
TEST(Program, WithoutASessionBusEachStartRunsOnItsOwn) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display; scripts/test provides one";
  Sandbox sandbox;
  sandbox.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (sandbox.root() / "no-bus").string());
  const fs::path earlier = sandbox.root() / "tmp" / "tessarindle-uploads" / "earlier-1";
  fs::create_directories(earlier);
  fs::permissions(earlier.parent_path(), fs::perms::owner_all);
  fs::last_write_time(earlier, fs::file_time_type::clock::now() - std::chrono::hours(1));

  Program first(sandbox, {"/a.pdf"});
  auto first_window = poll<std::string>([&] { return window_of(first.pid()); });
  ASSERT_TRUE(first_window) << "no window; stderr: " << first.stderr_text();
  Program second(sandbox, {"/b.pdf", "/c.pdf"});
  auto second_window = poll<std::string>([&] { return window_of(second.pid()); });
  ASSERT_TRUE(second_window) << "no window; stderr: " << second.stderr_text();
  EXPECT_NE(*first_window, *second_window);

  const auto lines = poll<std::vector<std::string>>([&]() -> std::optional<std::vector<std::string>> {
    std::vector<std::string> found;
    for (const auto& line : lines_of(read_file(sandbox.log_file()))) {
      if (line.find("opened_files_added") != std::string::npos || line.find("tray_icon_waiting") != std::string::npos) {
        found.push_back(line.substr(line.find("Z  ") + 3));
      }
    }
    return found.size() >= 4 ? std::optional(found) : std::nullopt;
  });
  ASSERT_TRUE(lines);
  const std::string waiting = R"(WARN tray_icon_waiting reason="no session bus (Could not connect: )";
  EXPECT_THAT(*lines, ::testing::UnorderedElementsAre(::testing::StartsWith(waiting), ::testing::StartsWith(waiting),
                                                      R"(INFO opened_files_added count=1 from="command_line")",
                                                      R"(INFO opened_files_added count=2 from="command_line")"));

  ASSERT_TRUE(capture({"wmctrl", "-i", "-c", *first_window}));
  ASSERT_TRUE(capture({"wmctrl", "-i", "-c", *second_window}));
  EXPECT_EQ(first.wait_for_exit(), 0) << first.stderr_text();
  EXPECT_EQ(second.wait_for_exit(), 0) << second.stderr_text();
  EXPECT_FALSE(fs::exists(earlier));
}

// Each ends the program before any window, with a report on stderr and
// nothing of the failure in the log.
TEST(Program, StartUpFailuresEndWith101AndAReport) {
  const struct {
    const char* name;
    std::function<void(Sandbox&)> arrange;
    std::vector<std::string> paths;
    const char* report;
    std::vector<std::string> log;  // the lines' endings
  } cases[] = {
      {"HOME is a regular file",
       [](Sandbox& s) {
         const fs::path file = s.root() / "not-a-folder";
         std::ofstream(file) << "x";
         s.set("HOME", file.string());
       },
       {},
       "tessarindle: cannot initialise the log file: ",
       {}},
      {"no display",
       [](Sandbox& s) {
         s.unset("DISPLAY");
         s.unset("WAYLAND_DISPLAY");
       },
       {},
       "tessarindle: building the application failed: cannot open a display",
       {R"(Z  INFO tessarindle_started version="1.0.0")"}},
      {"a relative path and no current folder",
       [](Sandbox& s) {
         const fs::path gone = s.root() / "gone";
         fs::create_directory(gone);
         fs::current_path(gone);
         fs::remove(gone);
       },
       {"/abs.pdf", "relative.pdf"},
       "tessarindle: cannot read the current folder: ",
       {R"(Z  INFO tessarindle_started version="1.0.0")"}},
  };
  const fs::path test_folder = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    c.arrange(sandbox);
    Program program(sandbox, c.paths);
    fs::current_path(test_folder);
    ASSERT_GT(program.pid(), 0);
    EXPECT_EQ(program.wait_for_exit(), 101);
    EXPECT_THAT(program.stderr_text(), HasSubstr(c.report));
    const auto log = lines_of(read_file(sandbox.log_file()));
    ASSERT_EQ(log.size(), c.log.size());
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_THAT(log[i], EndsWith(c.log[i]));
  }
}

}  // namespace
}  // namespace tessarindle
