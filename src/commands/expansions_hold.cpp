#include "commands/expansions_hold.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "commands/uploads_folder.hpp"
#include "platform/system/env.hpp"

namespace tessarindle::commands::upload {
namespace {

bool lock(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::chrono::system_clock::time_point last_changed(const struct stat& st) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

std::optional<ExpansionsHold> ExpansionsHold::take() {
  auto uploads = open_uploads_folder(platform::env::temp_dir());
  if (!uploads) return std::nullopt;
  const int fd = uploads->descriptor();
  const State state = lock(fd, LOCK_EX | LOCK_NB)   ? State::alone
                      : lock(fd, LOCK_SH | LOCK_NB) ? State::shared
                                                    : State::waiting;
  return ExpansionsHold(std::move(*uploads), state);
}

void ExpansionsHold::settle(std::chrono::system_clock::time_point started) {
  if (state_ == State::alone) {
    if (auto names = uploads_.names()) {
      for (const auto& name : *names) {
        const auto st = uploads_.entry_status(name);
        // A folder of an expansion of this run is never touched.
        if (st && last_changed(*st) < started) (void)uploads_.remove_tree(name, ::geteuid());
      }
    }
  }
  // From EX, flock turns the lock into a shared one; while another start
  // holds it exclusively, this waits until it is done.
  if (state_ != State::shared && lock(uploads_.descriptor(), LOCK_SH)) state_ = State::shared;
}

}  // namespace tessarindle::commands::upload
