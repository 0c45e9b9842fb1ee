#include "process_tree.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace bench {
namespace {

struct Status {
  pid_t parent = -1;
  bool zombie = false;
};

// From /proc/<pid>/stat: "pid (name) state ppid ...", the name possibly
// holding spaces and parentheses.
bool read_status(const std::filesystem::path& stat_file, Status& status) {
  // A process that ends while it is read fails the read (ESRCH): getline
  // takes that as the end of the file, where the stream iterator would throw.
  std::ifstream in(stat_file);
  std::string text;
  std::getline(in, text);
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream rest(text.substr(name_end + 1));
  char state = 0;
  rest >> state >> status.parent;
  status.zombie = state == 'Z';
  return static_cast<bool>(rest);
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::map<pid_t, bool> zombie;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    Status status;
    if (!read_status(entry.path() / "stat", status)) continue;
    children.emplace(status.parent, pid);
    zombie[pid] = status.zombie;
  }
  std::vector<pid_t> tree;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    if (zombie.contains(pid) && !zombie[pid]) tree.push_back(pid);
    for (auto [it, end] = children.equal_range(pid); it != end; ++it) pending.push_back(it->second);
  }
  return tree;
}

long resident_kib(const std::vector<pid_t>& processes) {
  long total = 0;
  for (const pid_t pid : processes) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("VmRSS:")) {
        total += std::stol(line.substr(6));
        break;
      }
    }
  }
  return total;
}

}  // namespace bench
