// A running window's hold on the expansion folders under
// <temp>/tessarindle-uploads: every window of the user, in any session,
// holds a shared flock on that folder itself, through the descriptor it
// keeps open for its whole run. Nothing inside the folder carries the lock,
// so removing what is in it cannot end a window's hold. A start that can
// take the lock exclusively knows that no other window may still upload from
// what earlier runs left, and removes it.
#pragma once

#include <chrono>
#include <optional>

#include "platform/fs/folder.hpp"

namespace tessarindle::commands::upload {

class ExpansionsHold {
 public:
  // Takes the hold at once: exclusive when no other window holds it, else
  // shared; when another start is removing earlier folders right now,
  // settle() waits for its share. None when the uploads folder cannot be
  // opened or made, or is not the user's own and private.
  static std::optional<ExpansionsHold> take();

  // Blocking, so it runs as a task. Held exclusively: removes each entry of
  // the uploads folder last changed before `started` (the start of this run)
  // with what is in it, links removed and never followed, only this user's
  // entries touched; then holds it shared like every window.
  void settle(std::chrono::system_clock::time_point started);

 private:
  enum class State { alone, shared, waiting };
  ExpansionsHold(platform::fs::Folder uploads, State state) : uploads_(std::move(uploads)), state_(state) {}

  platform::fs::Folder uploads_;  // its descriptor carries the lock
  State state_;
};

}  // namespace tessarindle::commands::upload
