// The writer: the bounded queue in front of a sink and the thread that empties
// it.
//
// A logging thread formats its line, makes room in its own ThreadQueue, then
// claims the next sequence number with one compare-and-swap that also checks
// the bound: claimed - taken < 128,000, where `taken` counts the lines the
// writer has taken out. When the bound is reached nothing is claimed and the
// line is dropped. Apart from a short lock the first time a thread logs (to
// register its queue), no logging thread ever waits for another one or for
// the writer, and none makes a system call unless it finds the writer asleep.
//
// The writer takes the lines in sequence order, merging the threads' queues,
// into a buffer that it hands to the sink 64 KiB at a time. It comes back for
// more at most every kPoll, so that a burst reaches it in large batches, and
// after a few empty looks it sleeps on an atomic word; so it does as well when
// the next line is claimed but not yet stored. A logging thread that finds it
// asleep after storing a line wakes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log.hpp"
#include "log/thread_queue.hpp"

namespace tessarindle::log {

class Writer {
 public:
  explicit Writer(std::unique_ptr<LineSink> sink);
  // Once started: writes every queued line, then stops the thread.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Starts the writer thread; fails with a description when it cannot.
  std::expected<void, std::string> start();

  // Logging thread: a queue of its own, registered with the writer.
  std::shared_ptr<ThreadQueue> register_thread();

  // Logging thread: the formatted line into its queue; dropped when the queue
  // is full. Never waits for the writer.
  void push(ThreadQueue& q, std::string_view line) {
    if (line.size() > UINT32_MAX - kRecordHead) return;  // a record holds its length in 32 bits
    q.reserve(kRecordHead + line.size());
    std::uint64_t seq = 0;
    if (!claim(seq)) return;
    q.append(seq, line);
    published();
  }

  // The two halves of push() around the store of the record: the next
  // sequence number (false when the queue is full), then the wake-up of a
  // writer that sleeps. Public for the writer's tests.
  bool claim(std::uint64_t& seq) {
    seq = claimed_.load(std::memory_order_relaxed);
    do {
      // taken <= claimed always; a seq below taken is stale and its CAS fails.
      const std::uint64_t out_of_queue = taken_.load(std::memory_order_acquire);
      if (seq >= out_of_queue && seq - out_of_queue >= Logger::kQueueCapacity) return false;
    } while (!claimed_.compare_exchange_weak(seq, seq + 1, std::memory_order_seq_cst, std::memory_order_relaxed));
    return true;
  }
  void published() {
    // The record's store comes before the look at the flag: pairs with the
    // fence in doze(), so that a writer that sleeps for this line is woken.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (asleep_.load(std::memory_order_seq_cst) && asleep_.exchange(false, std::memory_order_seq_cst)) wake();
  }

  // Blocks until every line queued so far has been handed to the sink.
  void flush();

 private:
  static constexpr std::size_t kOutBytes = 64 * 1024;
  static constexpr std::chrono::microseconds kPoll{200};
  static constexpr int kIdlePolls = 5;

  struct Source {
    std::shared_ptr<ThreadQueue> queue;
    std::uint64_t head = kNoRecord;  // sequence number of its oldest unread record
  };

  void wake();
  void run();
  void take_arrivals();
  std::size_t find_line(std::uint64_t seq);
  bool take_line(std::uint64_t seq);
  void take_from(std::size_t i);
  void drop_finished_sources();
  void wait_for_line();
  void hand_to_sink();
  bool idle_look(int& idle);
  template <class Ready>
  void doze(Ready ready);

  std::unique_ptr<LineSink> sink_;
  std::thread thread_;

  // Shared, each on a cache line of its own.
  alignas(64) std::atomic<std::uint64_t> claimed_{0};  // sequence numbers handed out
  alignas(64) std::atomic<std::uint64_t> taken_{0};    // lines the writer took out of the queue
  alignas(64) std::atomic<bool> asleep_{false};
  std::atomic<std::uint32_t> wake_word_{0};  // bumped to wake the writer
  std::atomic<bool> stopping_{false};
  alignas(64) std::atomic<std::uint64_t> written_{0};  // lines handed to the sink
  std::atomic<std::uint32_t> flush_word_{0};            // bumped to wake flush()
  std::atomic<std::uint32_t> flush_waiters_{0};

  // Threads that logged for the first time, for the writer to pick up.
  std::mutex arrivals_mutex_;
  std::vector<std::shared_ptr<ThreadQueue>> arrivals_;
  std::atomic<std::uint64_t> arrivals_version_{0};

  // Writer thread only.
  alignas(64) std::vector<Source> sources_;
  std::uint64_t seen_version_ = 0;
  std::uint64_t next_ = 0;  // sequence number of the next line to take
  std::size_t last_ = 0;    // the source the previous line came from
  std::string out_;         // lines taken, for the sink
  std::vector<std::uint32_t> lengths_;  // their sizes
};

}  // namespace tessarindle::log
