#include "platform/runtime/runtime.hpp"

#include <atomic>
#include <latch>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace tessarindle::platform::runtime {
namespace {

TEST(Runtime, EveryTaskStartsWhileOthersAreBlocked) {
  constexpr int kTasks = 16;  // well above the core workers
  std::latch all_started(kTasks);
  std::atomic<int> finished = 0;
  {
    Runtime runtime(2);
    for (int i = 0; i < kTasks; ++i) {
      runtime.spawn([&] {
        all_started.count_down();
        all_started.wait();  // returns only once every task runs at the same time
        ++finished;
      });
    }
  }  // the destructor waits for the tasks
  EXPECT_EQ(finished, kTasks);
}

TEST(Runtime, IdleWorkersAreReused) {
  Runtime runtime(1);
  for (int i = 0; i < 50; ++i) {
    std::latch done(1);
    runtime.spawn([&] { done.count_down(); });
    done.wait();
  }
  // A worker may still be on its way back to idle when the next task comes,
  // but sequential tasks must not cost a thread each.
  EXPECT_LT(runtime.workers(), 10u);
}

TEST(Runtime, ATaskThatThrowsLeavesThePoolWorking) {
  Runtime runtime(1);
  runtime.spawn([] { throw std::runtime_error("boom"); });
  std::latch done(1);
  runtime.spawn([&] { done.count_down(); });
  done.wait();
}

TEST(Runtime, SleepCanBeReplaced) {
  std::vector<std::chrono::milliseconds> waits;
  {
    SleepOverride fake([&](std::chrono::milliseconds d) { waits.push_back(d); });
    sleep_for(std::chrono::seconds(5));
  }
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});
}

}  // namespace
}  // namespace tessarindle::platform::runtime
