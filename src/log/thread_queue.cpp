/*
 * Allocates, links and recycles the blocks of a ThreadQueue. add_block runs on the producer and
 * links a new block after the tail. recycle runs on the consumer as peek() leaves a block. The two
 * sides meet only at spare_, which holds at most one emptied standard-size block for the next
 * add_block.
 */
#include "log/thread_queue.hpp"

#include <new>

namespace tessarindle::log {

// One allocation holds the Block header followed by cap data bytes, where data() points. destroy
// undoes both steps.
Block* Block::make(std::size_t cap) { return new (::operator new(sizeof(Block) + cap)) Block(cap); }

void Block::destroy(Block* b) {
  b->~Block();
  ::operator delete(b);
}

ThreadQueue::ThreadQueue() : tail_(Block::make(kBlockBytes)), head_(tail_) {}

ThreadQueue::~ThreadQueue() {
  for (Block* b = head_; b != nullptr;) {
    Block* n = b->next.load(std::memory_order_relaxed);
    Block::destroy(b);
    b = n;
  }
  if (Block* s = spare_.load(std::memory_order_relaxed)) Block::destroy(s);
}

void ThreadQueue::add_block(std::size_t bytes) {
  Block* b = nullptr;
  if (bytes <= kBlockBytes) {
    b = spare_.exchange(nullptr, std::memory_order_acquire);
    if (b == nullptr) b = Block::make(kBlockBytes);
  } else {
    b = Block::make(bytes);
  }
  // The old block is finished: its last commit precedes this link.
  tail_->next.store(b, std::memory_order_release);
  tail_ = b;
  tail_pos_ = 0;
}

void ThreadQueue::recycle(Block* b) {
  if (b->capacity != kBlockBytes) {
    Block::destroy(b);
    return;
  }
  b->next.store(nullptr, std::memory_order_relaxed);
  b->committed.store(0, std::memory_order_relaxed);
  // Keeps only the newest emptied block; a previous spare not yet reused is freed.
  if (Block* old = spare_.exchange(b, std::memory_order_acq_rel)) Block::destroy(old);
}

}  // namespace tessarindle::log
