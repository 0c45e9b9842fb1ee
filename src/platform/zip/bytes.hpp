// Little-endian fields of zip records, and exact reads at an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tessarindle::platform::zip {

inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

inline std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// Reads exactly `size` bytes of `fd` at `offset`; false at the end of the
// file or on an error.
bool read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// The data of the first field with header `id` in a record's extra field;
// none when there is none, or when the fields before it overrun the extra
// field.
std::optional<std::span<const unsigned char>> extra_field(std::span<const unsigned char> extra, std::uint16_t id);

}  // namespace tessarindle::platform::zip
