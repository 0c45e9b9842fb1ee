#include "platform/zip/bytes.hpp"

#include <span>

#include "platform/fs/file_io.hpp"

namespace tessarindle::platform::zip {

bool read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  const auto read = fs::read_at(fd, std::span(static_cast<std::byte*>(buffer), size), offset);
  return read && *read == size;
}

}  // namespace tessarindle::platform::zip
