#include "platform/runtime/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarindle::platform::runtime {

namespace {
// A task that throws must not take its worker, or the process, down with it.
void run_task(Runtime::Task& task) {
  try {
    task();
  } catch (...) {
  }
}
}  // namespace

struct Runtime::Impl {
  std::size_t core;
  std::chrono::milliseconds idle_limit;

  mutable std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_done;
  std::deque<Task> queue;
  std::size_t workers = 0;
  std::size_t idle = 0;
  bool stopping = false;

  // Runs on each worker thread; `self` keeps the pool alive while it runs.
  static void work(const std::shared_ptr<Impl>& self) {
    std::unique_lock lock(self->mutex);
    for (;;) {
      if (self->queue.empty()) {
        if (self->stopping) break;
        ++self->idle;
        const bool woke = self->work_ready.wait_for(lock, self->idle_limit,
                                                    [&] { return !self->queue.empty() || self->stopping; });
        --self->idle;
        if (!woke && self->workers > self->core) break;
        continue;
      }
      Task task = std::move(self->queue.front());
      self->queue.pop_front();
      lock.unlock();
      run_task(task);
      task = nullptr;
      lock.lock();
    }
    --self->workers;
    self->all_done.notify_all();
  }
};

Runtime::Runtime(std::size_t core, std::chrono::milliseconds idle_limit) : impl_(std::make_shared<Impl>()) {
  impl_->core = core;
  impl_->idle_limit = idle_limit;
}

Runtime::~Runtime() {
  std::unique_lock lock(impl_->mutex);
  impl_->stopping = true;
  impl_->work_ready.notify_all();
  impl_->all_done.wait(lock, [&] { return impl_->workers == 0; });
}

void Runtime::spawn(Task task) {
  std::unique_lock lock(impl_->mutex);
  impl_->queue.push_back(std::move(task));
  // An idle worker that is not yet claimed by an earlier queued task takes it.
  if (impl_->idle >= impl_->queue.size()) {
    impl_->work_ready.notify_one();
    return;
  }
  try {
    std::thread(Impl::work, impl_).detach();
    ++impl_->workers;
  } catch (const std::system_error&) {
    // No new thread: the task waits for the next worker that frees up.
    impl_->work_ready.notify_one();
  }
}

std::size_t Runtime::workers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->workers;
}

namespace {
system::Seam<std::function<void(std::chrono::milliseconds)>>& sleeper() {
  static system::Seam<std::function<void(std::chrono::milliseconds)>> seam;
  return seam;
}
}  // namespace

void sleep_for(std::chrono::milliseconds duration) {
  if (const auto* replaced = sleeper().innermost()) {
    replaced->value()(duration);
    return;
  }
  std::this_thread::sleep_for(duration);
}

SleepOverride::SleepOverride(std::function<void(std::chrono::milliseconds)> fn) 
    : system::Seam<std::function<void(std::chrono::milliseconds)>>::Override(sleeper(), std::move(fn)) {}

}  // namespace tessarindle::platform::runtime
