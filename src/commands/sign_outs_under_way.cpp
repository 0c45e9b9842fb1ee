/*
 * Counts live marks under the mutex and wakes the waiters through the condition variable whenever
 * a mark ends. wait_until_none counts itself among the waiting while it blocks until the count is
 * zero.
 */
#include "commands/sign_outs_under_way.hpp"

namespace tessarindle::commands::auth {

SignOutsUnderWay::Mark::Mark(std::shared_ptr<SignOutsUnderWay> owner) : owner_(std::move(owner)) {
  std::lock_guard held(owner_->mutex_);
  ++owner_->count_;
}

SignOutsUnderWay::Mark::~Mark() {
  if (!owner_) return;  // moved from
  {
    std::lock_guard held(owner_->mutex_);
    --owner_->count_;
  }
  // Notified after the lock is released; each waiter rechecks count_ == 0, so ends that leave
  // marks alive just send it back to wait.
  owner_->done_.notify_all();
}

void SignOutsUnderWay::wait_until_none() {
  std::unique_lock held(mutex_);
  ++waiting_;
  done_.wait(held, [&] { return count_ == 0; });
  --waiting_;
}

std::size_t SignOutsUnderWay::waiting() {
  std::lock_guard held(mutex_);
  return waiting_;
}

}  // namespace tessarindle::commands::auth
