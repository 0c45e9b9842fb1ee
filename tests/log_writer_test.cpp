// The log writer's sleeps: it is woken for a line whichever way it fell asleep.
#include "log/writer.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessarindle::log {
namespace {

using namespace std::chrono_literals;

// Long enough for the writer to end its idle looks and sleep on its word.
constexpr auto kFallAsleep = 50ms;
// A writer that is not woken still ends: the destructor wakes it.
constexpr auto kPatience = 5s;

struct Received {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> lines;
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kPatience, [&] { return lines.size() >= n; });
  }
};

class SignallingSink : public LineSink {
 public:
  explicit SignallingSink(std::shared_ptr<Received> r) : r_(std::move(r)) {}
  void write(std::string_view line) override {
    {
      std::lock_guard lock(r_->mutex);
      r_->lines.emplace_back(line);
    }
    r_->cv.notify_all();
  }

 private:
  std::shared_ptr<Received> r_;
};

struct Started {
  std::shared_ptr<Received> received = std::make_shared<Received>();
  Writer writer{std::make_unique<SignallingSink>(received)};
  std::shared_ptr<ThreadQueue> queue;
  Started() {
    auto started = writer.start();
    if (!started) throw std::runtime_error(started.error());
    queue = writer.register_thread();
  }
};

TEST(LogWriter, WokenForALineAfterFallingAsleepIdle) {
  Started s;
  s.writer.push(*s.queue, "first\n");
  ASSERT_TRUE(s.received->wait_for(1));
  std::this_thread::sleep_for(kFallAsleep);
  s.writer.push(*s.queue, "second\n");
  EXPECT_TRUE(s.received->wait_for(2)) << "the sleeping writer was not woken";
  std::lock_guard lock(s.received->mutex);
  EXPECT_EQ(s.received->lines, (std::vector<std::string>{"first\n", "second\n"}));
}

TEST(LogWriter, WokenForAClaimedLineStoredWhileItSlept) {
  Started s;
  s.writer.push(*s.queue, "first\n");
  // The next line is claimed but not yet stored, as by a thread preempted
  // between the two: the writer, having taken the first line, waits for it.
  std::uint64_t seq = 0;
  ASSERT_TRUE(s.writer.claim(seq));
  EXPECT_TRUE(s.received->wait_for(1)) << "the lines taken before waited for the missing one";
  std::this_thread::sleep_for(kFallAsleep);
  const std::string second = "second\n";
  s.queue->reserve(kRecordHead + second.size());
  s.queue->append(seq, second);
  s.writer.published();
  EXPECT_TRUE(s.received->wait_for(2)) << "the writer waiting for the line was not woken";
  std::lock_guard lock(s.received->mutex);
  EXPECT_EQ(s.received->lines, (std::vector<std::string>{"first\n", "second\n"}));
}

}  // namespace
}  // namespace tessarindle::log
