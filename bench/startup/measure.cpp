/*
 * Runs one measured start of a program: a Home gives it private folders and an environment that
 * preloads the paint probe; the probe writes one line on a pipe mapped to descriptor kPaintFd,
 * which is read with a 60 s deadline and turned into step times relative to a clock reading taken
 * just before the spawn. Resident memory of the process tree is then sampled until steady, and
 * every process of the tree is killed. Every path, including failure to paint, ends the tree
 * before returning or throwing.
 */
#include "measure.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process_tree.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPaintFd = 3;
constexpr auto kPaintDeadline = std::chrono::seconds(60);
constexpr auto kIdleAfter = std::chrono::seconds(3);
constexpr auto kIdleDeadline = std::chrono::seconds(60);
constexpr auto kSampleEvery = std::chrono::milliseconds(250);

long long monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Private folders for one run, removed with the object.
class Home {
 public:
  Home() {
    std::string pattern = (fs::temp_directory_path() / "tessarindle-startup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const char* sub : {"home", "data", "cache", "config", "runtime", "tmp"}) fs::create_directories(root_ / sub);
    // Leaves the runtime folder with mode 0700, readable only by its owner.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
  }
  ~Home() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  std::vector<std::string> environment(const TestDisplay& display) const {
    // This is the child's entire environment; of the parent's variables only PATH is carried over,
    // below.
    std::vector<std::string> env{
        "HOME=" + (root_ / "home").string(),
        "APPDATA=" + (root_ / "home").string(),
        "XDG_DATA_HOME=" + (root_ / "data").string(),
        "XDG_CACHE_HOME=" + (root_ / "cache").string(),
        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
        "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
        "TMPDIR=" + (root_ / "tmp").string(),
        "DISPLAY=" + display.display(),
        "DBUS_SESSION_BUS_ADDRESS=" + display.bus_address(),
        "TESSARINDLE_API_BASE_URL=http://127.0.0.1:9",
        "LD_PRELOAD=" STARTUP_PAINT_PROBE,
        "STARTUP_PAINT_FD=" + std::to_string(kPaintFd),
    };
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    return env;
  }

 private:
  fs::path root_;
};

// The pointers point into `strings`, which must outlive the returned vector and stay unresized.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child in a process group of its own, its output discarded, the
// probe's descriptor on kPaintFd.
pid_t spawn_subject(const std::string& binary, std::vector<std::string> env, int paint_write) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on kPaintFd carries no close-on-exec flag, so it survives the exec while the
  // original pipe end does not.
  posix_spawn_file_actions_adddup2(&actions, paint_write, kPaintFd);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its pid, which end_tree relies
  // on with kill(-root).
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> argv{binary};
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = -1;
  // Unlike posix_spawnp, no PATH search: `binary` must be a path.
  const int failed = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw std::runtime_error("cannot start " + binary);
  return pid;
}

// The probe's report line, or nothing by the deadline.
std::optional<std::string> read_report(int fd) {
  std::string text;
  const auto end = Clock::now() + kPaintDeadline;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    // Timeout or poll failure; the caller ends the tree and throws.
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file: every writer, including the child, has closed the pipe without a full line.
    if (n <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// "window=<ns> request=<ns> ..." as milliseconds after `start_ns`; a step
// reported as 0 stays unset.
StartupSteps steps_of(const std::string& report, long long start_ns) {
  StartupSteps steps;
  const std::pair<const char*, double StartupSteps::*> fields[] = {
      {"window", &StartupSteps::window}, {"request", &StartupSteps::request}, {"served", &StartupSteps::served},
      {"fonts", &StartupSteps::fonts},   {"loaded", &StartupSteps::loaded}, {"paint", &StartupSteps::paint},
  };
  std::istringstream words(report);
  for (std::string word; words >> word;) {
    const auto equals = word.find('=');
    if (equals == std::string::npos) continue;
    // A non-numeric value makes std::stoll throw, which leaves measure_startup as that exception.
    const long long at = std::stoll(word.substr(equals + 1));
    for (const auto& [name, field] : fields) {
      // Example: start_ns 1,000,000,000 and paint=1,250,000,000 give 250 ms; a 0 leaves the field
      // at -1.
      if (word.compare(0, equals, name) == 0 && at != 0) steps.*field = static_cast<double>(at - start_ns) / 1e6;
    }
  }
  return steps;
}

// Samples the tree's resident memory until it has not changed for kIdleAfter.
StartupRun wait_for_idle(pid_t root, StartupRun run) {
  const auto deadline = Clock::now() + kIdleDeadline;
  auto last_change = Clock::now();
  long last = -1;
  while (Clock::now() < deadline) {
    const long now = resident_kib(process_tree(root));
    if (now != last) {
      last = now;
      last_change = Clock::now();
    } else if (Clock::now() - last_change >= kIdleAfter) {
      run.idle = true;
      break;
    }
    std::this_thread::sleep_for(kSampleEvery);
  }
  // On the deadline `idle` stays false and the last sample is kept.
  run.idle_rss_kib = last;
  return run;
}

void end_tree(pid_t root) {
  // Each process found in the tree is killed, then the whole group, then the root is reaped.
  for (const pid_t pid : process_tree(root)) ::kill(pid, SIGKILL);
  ::kill(-root, SIGKILL);
  ::waitpid(root, nullptr, 0);
}

}  // namespace

StartupRun measure_startup(const std::string& binary, const TestDisplay& display) {
  const Home home;
  int paint[2];
  // Close-on-exec keeps this pipe out of any other child.
  if (::pipe2(paint, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Taken before spawning, so every step includes the spawn itself.
  const long long start_ns = monotonic_ns();
  const pid_t pid = spawn_subject(binary, home.environment(display), paint[1]);
  ::close(paint[1]);
  const auto report = read_report(paint[0]);
  ::close(paint[0]);
  if (!report) {
    end_tree(pid);
    throw std::runtime_error(binary + " did not paint within 60 s");
  }
  StartupRun run;
  run.steps = steps_of(*report, start_ns);
  run = wait_for_idle(pid, run);
  end_tree(pid);
  return run;
}

}  // namespace bench
