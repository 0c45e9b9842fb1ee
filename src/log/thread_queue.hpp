// One logging thread's part of the queue: a single-producer, single-consumer
// list of blocks. The thread appends records (sequence number, length, line)
// and publishes each with one release store; the writer thread reads them.
// A record never spans two blocks; a line longer than a block gets a block of
// its own. The writer hands one emptied block back for reuse.
//
// The paths taken for every line are inline here; the rest is in the .cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tessarindle::log {

inline constexpr std::size_t kBlockBytes = 8 * 1024;
inline constexpr std::size_t kRecordHead = sizeof(std::uint64_t) + sizeof(std::uint32_t);
inline constexpr std::uint64_t kNoRecord = UINT64_MAX;

struct Block {
  explicit Block(std::size_t cap) : capacity(cap) {}
  std::atomic<Block*> next{nullptr};
  std::atomic<std::size_t> committed{0};  // bytes of whole records
  const std::size_t capacity;
  char* data() { return reinterpret_cast<char*>(this + 1); }

  static Block* make(std::size_t cap);
  static void destroy(Block* b);
};
static_assert(sizeof(Block) % alignof(std::uint64_t) == 0);

class ThreadQueue {
 public:
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Producer: room for a record of `bytes` (may allocate, hence may throw;
  // it runs before a sequence number is claimed).
  void reserve(std::size_t bytes) {
    if (tail_->capacity - tail_pos_ < bytes) add_block(bytes);
  }

  // Producer: the record in the room reserve() made; cannot fail.
  void append(std::uint64_t seq, std::string_view line) {
    char* p = tail_->data() + tail_pos_;
    const auto len = static_cast<std::uint32_t>(line.size());
    std::memcpy(p, &seq, sizeof seq);
    std::memcpy(p + sizeof seq, &len, sizeof len);
    std::memcpy(p + kRecordHead, line.data(), line.size());
    tail_pos_ += kRecordHead + line.size();
    tail_->committed.store(tail_pos_, std::memory_order_release);
  }

  // Consumer: the sequence number of the oldest unread record, or kNoRecord.
  std::uint64_t peek() {
    for (;;) {
      if (head_pos_ < head_->committed.load(std::memory_order_acquire)) {
        std::uint64_t seq;
        std::memcpy(&seq, head_->data() + head_pos_, sizeof seq);
        return seq;
      }
      Block* n = head_->next.load(std::memory_order_acquire);
      if (n == nullptr) return kNoRecord;
      // Linked: every commit to this block is visible now.
      if (head_pos_ < head_->committed.load(std::memory_order_acquire)) continue;
      recycle(head_);
      head_ = n;
      head_pos_ = 0;
    }
  }

  // Consumer: appends the record peek() found to `out` and steps past it.
  void take(std::string& out, std::vector<std::uint32_t>& lengths) {
    std::uint32_t len;
    std::memcpy(&len, head_->data() + head_pos_ + sizeof(std::uint64_t), sizeof len);
    out.append(head_->data() + head_pos_ + kRecordHead, len);
    lengths.push_back(len);
    head_pos_ += kRecordHead + len;
  }

  // Set by the producer when its thread will not append again.
  std::atomic<bool> abandoned{false};

 private:
  void add_block(std::size_t bytes);
  void recycle(Block* b);

  // Producer side.
  alignas(64) Block* tail_;
  std::size_t tail_pos_ = 0;
  // Consumer side.
  alignas(64) Block* head_;
  std::size_t head_pos_ = 0;
  // Shared.
  alignas(64) std::atomic<Block*> spare_{nullptr};
};

}  // namespace tessarindle::log
