#include "log/writer.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace tessarindle::log {

Writer::Writer(std::unique_ptr<LineSink> sink) : sink_(std::move(sink)) {}

Writer::~Writer() {
  if (!thread_.joinable()) return;
  stopping_.store(true, std::memory_order_seq_cst);
  wake();
  thread_.join();
}

std::expected<void, std::string> Writer::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  pthread_setname_np(thread_.native_handle(), "tessarindle-log");
  return {};
}

std::shared_ptr<ThreadQueue> Writer::register_thread() {
  auto q = std::make_shared<ThreadQueue>();
  std::lock_guard lock(arrivals_mutex_);
  arrivals_.push_back(q);
  arrivals_version_.fetch_add(1, std::memory_order_release);
  return q;
}

void Writer::wake() {
  wake_word_.fetch_add(1, std::memory_order_seq_cst);
  wake_word_.notify_one();
}

void Writer::flush() {
  const std::uint64_t target = claimed_.load(std::memory_order_seq_cst);
  while (written_.load(std::memory_order_seq_cst) < target) {
    flush_waiters_.fetch_add(1, std::memory_order_seq_cst);
    const std::uint32_t seen = flush_word_.load(std::memory_order_seq_cst);
    if (written_.load(std::memory_order_seq_cst) < target) flush_word_.wait(seen, std::memory_order_seq_cst);
    flush_waiters_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

// --- writer thread ---

void Writer::take_arrivals() {
  if (arrivals_version_.load(std::memory_order_acquire) == seen_version_) return;
  std::lock_guard lock(arrivals_mutex_);
  seen_version_ = arrivals_version_.load(std::memory_order_relaxed);
  for (auto& q : arrivals_) sources_.push_back(Source{std::move(q), kNoRecord});
  arrivals_.clear();
}

// The source whose oldest record is the line numbered `seq`, or the number of
// sources when none holds it yet.
std::size_t Writer::find_line(std::uint64_t seq) {
  if (last_ < sources_.size() && sources_[last_].head == seq) return last_;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    Source& s = sources_[i];
    if (s.head == kNoRecord) s.head = s.queue->peek();
    if (s.head == seq) return i;
  }
  return sources_.size();
}

// Appends the line numbered `seq` to out_ when it is published.
bool Writer::take_line(std::uint64_t seq) {
  const std::size_t i = find_line(seq);
  if (i == sources_.size()) return false;
  take_from(i);
  return true;
}

void Writer::take_from(std::size_t i) {
  Source& s = sources_[i];
  s.queue->take(out_, lengths_);
  s.head = s.queue->peek();
  last_ = i;
}

// The queues of threads that are gone, once read to the end.
void Writer::drop_finished_sources() {
  std::erase_if(sources_, [](Source& s) {
    if (!s.queue->abandoned.load(std::memory_order_acquire)) return false;
    if (s.head == kNoRecord) s.head = s.queue->peek();
    return s.head == kNoRecord;
  });
  last_ = 0;
}

// Sleeps until `ready()` holds or a logging thread wakes the writer: the flag
// goes up before the last look, and a thread that stores a line after that
// look finds it up (see published()).
template <class Ready>
void Writer::doze(Ready ready) {
  const std::uint32_t seen = wake_word_.load(std::memory_order_seq_cst);
  asleep_.store(true, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!ready()) wake_word_.wait(seen, std::memory_order_seq_cst);
  asleep_.store(false, std::memory_order_seq_cst);
}

// A claimed line whose thread has not yet stored it (it is between the claim
// and the store, perhaps preempted there): the lines taken so far go to the
// sink first, then the writer sleeps until the line is there.
void Writer::wait_for_line() {
  hand_to_sink();
  doze([this] {
    take_arrivals();
    return find_line(next_) != sources_.size();
  });
}

void Writer::hand_to_sink() {
  taken_.store(next_, std::memory_order_release);
  if (!out_.empty()) {
    try {
      if (lengths_.size() == 1) {
        sink_->write(out_);
      } else {
        sink_->write_lines(out_, lengths_);
      }
    } catch (...) {
      // a line that cannot be written is lost without notice
    }
    out_.clear();
    lengths_.clear();
    if (out_.capacity() > 16 * kOutBytes) {  // after a very long line
      std::string().swap(out_);
      out_.reserve(kOutBytes);
    }
    if (lengths_.capacity() > kOutBytes) {
      std::vector<std::uint32_t>().swap(lengths_);
      lengths_.reserve(kOutBytes / 64);
    }
  }
  written_.store(next_, std::memory_order_seq_cst);
  if (flush_waiters_.load(std::memory_order_seq_cst) > 0) {
    flush_word_.fetch_add(1, std::memory_order_seq_cst);
    flush_word_.notify_all();
  }
}

// False when the writer should sleep until woken.
bool Writer::idle_look(int& idle) {
  drop_finished_sources();
  if (idle < kIdlePolls) {
    ++idle;
    std::this_thread::sleep_for(kPoll);
    return true;
  }
  idle = 0;
  return false;
}

void Writer::run() {
  out_.reserve(kOutBytes);
  lengths_.reserve(kOutBytes / 64);
  int idle = 0;
  for (;;) {
    take_arrivals();
    const std::uint64_t target = claimed_.load(std::memory_order_acquire);
    if (next_ == target) {
      if (stopping_.load(std::memory_order_acquire)) {
        if (claimed_.load(std::memory_order_acquire) == next_) break;
        continue;
      }
      if (!idle_look(idle)) {
        doze([this] {
          return claimed_.load(std::memory_order_seq_cst) != next_ || stopping_.load(std::memory_order_seq_cst);
        });
      }
      continue;
    }
    idle = 0;
    while (next_ < target) {
      if (!take_line(next_)) {
        wait_for_line();
        continue;
      }
      ++next_;
      if (out_.size() >= kOutBytes) hand_to_sink();
    }
    hand_to_sink();
    drop_finished_sources();
    if (!stopping_.load(std::memory_order_acquire)) std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace tessarindle::log
