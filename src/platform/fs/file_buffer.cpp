#include "platform/fs/file_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tessarindle::platform::fs {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// `size` rounded up to whole huge pages; 0 when that does not fit.
std::size_t huge_pages_for(std::size_t size) {
  if (size > SIZE_MAX - (kHugePage - 1)) return 0;
  return (size + kHugePage - 1) & ~(kHugePage - 1);
}

void unmap(std::uintptr_t begin, std::uintptr_t end) {
  if (begin < end) ::munmap(reinterpret_cast<void*>(begin), end - begin);
}

}  // namespace

void* allocate_file_buffer(std::size_t size) {
  if (size < kHugePage) return ::operator new(size);
  const std::size_t length = huge_pages_for(size);
  // One huge page more than needed, so that an aligned start lies inside.
  if (length == 0 || length > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const std::size_t mapped = length + kHugePage;
  void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(map);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  unmap(start, begin);
  unmap(begin + length, start + mapped);
  // Before anything touches it; a refusal only costs speed.
  ::madvise(reinterpret_cast<void*>(begin), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(begin);
}

void release_file_buffer(void* block, std::size_t size) noexcept {
  if (size < kHugePage) {
    ::operator delete(block, size);
    return;
  }
  ::munmap(block, huge_pages_for(size));
}

}  // namespace tessarindle::platform::fs
