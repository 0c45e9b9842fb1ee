// The memory a file is read whole into. Nothing is written to it before the
// read: no zero fill. A large buffer is mapped on its own, aligned to and
// rounded up to whole 2 MiB pages and marked for huge pages, because filling
// fresh memory 4 KiB page by page takes thousands of page faults, which on a
// virtual machine cost more than sending the file.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace tessarindle::platform::fs {

// Blocks of at least 2 MiB come from a mapping of their own (munmap on
// release), smaller ones from operator new. Throws std::bad_alloc.
void* allocate_file_buffer(std::size_t size);
void release_file_buffer(void* block, std::size_t size) noexcept;

// A std::vector allocator over those blocks whose elements are
// default-initialised, so that growing the vector leaves bytes unwritten.
template <class T>
struct FileBufferAllocator {
  using value_type = T;

  FileBufferAllocator() = default;
  template <class U>
  FileBufferAllocator(const FileBufferAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocate_file_buffer(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { release_file_buffer(p, n * sizeof(T)); }

  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }

  template <class U>
  bool operator==(const FileBufferAllocator<U>&) const noexcept {
    return true;
  }
};

using FileBytes = std::vector<std::byte, FileBufferAllocator<std::byte>>;

}  // namespace tessarindle::platform::fs
