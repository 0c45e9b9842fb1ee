// The fixed part of a zip entry's local file header.
#pragma once

#include <cstdint>
#include <optional>

namespace tessarindle::platform::zip {

struct LocalHeader {
  std::uint16_t flags = 0;        // general-purpose bit flags
  std::uint16_t method = 0;       // compression method
  std::uint64_t data_offset = 0;  // just past the header's name and extra field
};

inline constexpr std::uint16_t kEncryptedFlag = 1;

// The local header that starts at `offset`; none when there is none there.
std::optional<LocalHeader> read_local_header(int fd, std::uint64_t offset);

inline constexpr std::uint16_t kLzmaMethod = 14;
inline constexpr std::uint16_t kXzMethod = 95;

// The dictionary size that an LZMA entry's data, starting at `data_offset`,
// declares (after the version and the properties' size); none when the
// bytes are not there.
std::optional<std::uint32_t> read_lzma_dictionary_size(int fd, std::uint64_t data_offset);

}  // namespace tessarindle::platform::zip
