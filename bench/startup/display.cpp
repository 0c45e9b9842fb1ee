/*
 * Starts Xvfb and a D-Bus session daemon as children, each with standard output on a pipe, and
 * keeps the first line each prints: the display number and the bus address. The constructor must
 * start Xvfb before the bus, and if any step fails it stops whatever was already started before
 * rethrowing. The destructor sends SIGTERM to both and waits for them.
 */
#include "display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace bench {
namespace {

// Starts argv with its standard output on a pipe; `out` gets the read end.
pid_t spawn_with_output(std::vector<std::string> argv, int& out) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of later children; the dup2 onto standard output yields a
  // descriptor without that flag, so only the child's stdout survives the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (failed != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  out = fds[0];
  return pid;
}

// The first line the child writes, waiting up to 30 s for it.
std::string first_line(int fd, const std::string& what) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // Stops on timeout, a poll error or a poll timeout; a missing newline then makes the call
    // throw below.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (line.find('\n') == std::string::npos) throw std::runtime_error(what + " did not start");
  return line.substr(0, line.find('\n'));
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

TestDisplay::TestDisplay() {
  int out = -1;
  // -displayfd 1 makes Xvfb choose a free display and write its number to descriptor 1, the pipe.
  xvfb_ = spawn_with_output({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, out);
  try {
    display_ = std::string(":").append(first_line(out, "Xvfb"));
    // `out` is reused; first_line has already closed Xvfb's read end.
    bus_ = spawn_with_output({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, out);
    bus_address_ = first_line(out, "the D-Bus session bus");
  } catch (...) {
    stop(bus_);
    stop(xvfb_);
    throw;
  }
}

TestDisplay::~TestDisplay() {
  stop(bus_);
  stop(xvfb_);
}

}  // namespace bench
