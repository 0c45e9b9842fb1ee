// The task run time: an elastic pool of worker threads. A task starts at once
// on an idle worker or on a new one, so a task that blocks on a slow request
// never keeps another task waiting. Idle workers beyond a small core retire.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/system/seam.hpp"

namespace tessarindle::platform::runtime {

class Runtime {
 public:
  using Task = std::move_only_function<void()>;

  // `core` workers are kept even when idle; extra ones retire after `idle_limit`.
  explicit Runtime(std::size_t core = 2, std::chrono::milliseconds idle_limit = std::chrono::seconds(30));
  // Lets every started task finish, then joins the workers.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts the task. When no new thread can be made the task waits for the
  // next free worker.
  void spawn(Task task);

  // Workers alive now (tests and diagnostics).
  std::size_t workers() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Suspends the calling task for `duration`. Tests replace it with SleepOverride.
void sleep_for(std::chrono::milliseconds duration);

// While alive, sleep_for() calls the given function instead of sleeping.
class SleepOverride : public system::Seam<std::function<void(std::chrono::milliseconds)>>::Override {
 public:
  explicit SleepOverride(std::function<void(std::chrono::milliseconds)> sleeper);
};

}  // namespace tessarindle::platform::runtime
