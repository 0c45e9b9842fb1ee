// The sign-outs of a session whose requests to the services are still on
// their way, so that a sign-in can follow them instead of overtaking them:
// the hosted service's sign-out ends every session of its user, a fresh one
// included. A sign-out with no session carries no token and ends nothing,
// so it is not counted.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace tessarindle::commands::auth {

class SignOutsUnderWay {
 public:
  // Counts one sign-out as under way for as long as the mark lives.
  class Mark {
   public:
    explicit Mark(std::shared_ptr<SignOutsUnderWay> owner);
    ~Mark();
    Mark(Mark&&) noexcept = default;
    Mark& operator=(Mark&&) = delete;
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

   private:
    std::shared_ptr<SignOutsUnderWay> owner_;
  };

  // Returns once no sign-out is under way. Each one's requests carry their
  // own time limit, which bounds this wait.
  void wait_until_none();

  // Callers inside wait_until_none now (tests and diagnostics).
  std::size_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t count_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace tessarindle::commands::auth
