/*
 * Builds the exact read over fs::read_at, and walks an extra field as a run of fields, each a
 * 2-byte id and a 2-byte data size before its data.
 */
#include "platform/zip/bytes.hpp"

#include "platform/fs/file_io.hpp"

namespace tessarindle::platform::zip {

bool read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  const auto read = fs::read_at(fd, std::span(static_cast<std::byte*>(buffer), size), offset);
  // A short read, such as one at the end of the file, fails like an error.
  return read && *read == size;
}

std::optional<std::span<const unsigned char>> extra_field(std::span<const unsigned char> extra, std::uint16_t id) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t size = le16(&extra[at + 2]);
    // A field that overruns ends the search, since any field after it would start outside.
    if (at + 4 + size > extra.size()) return std::nullopt;
    if (le16(&extra[at]) == id) return extra.subspan(at + 4, size);
    at += 4 + size;
  }
  return std::nullopt;
}

}  // namespace tessarindle::platform::zip
