/*
 * Keeps the waiting paths in the shared state. Paths are appended under its lock, and the list is
 * drained by moving it out whole under the same lock.
 */
#include "commands/opened_files.hpp"

#include <algorithm>
#include <iterator>

#include "log.hpp"

namespace tessarindle::commands::opened_files {

Result<void> add_opened_files(SharedState& state, std::vector<std::string> paths) {
  return state.lock([&paths](AppState& s) { std::ranges::move(paths, std::back_inserter(s.opened_files)); });
}

Result<std::vector<std::string>> drain_opened_files(SharedState& state) {
  return state.lock([](AppState& s) {
    std::vector<std::string> paths = std::move(s.opened_files);
    // A moved-from vector is valid but unspecified, so it is cleared to make sure the list is
    // empty.
    s.opened_files.clear();
    log::info("opened_files_drained", {{"count", paths.size()}});
    return paths;
  });
}

}  // namespace tessarindle::commands::opened_files
