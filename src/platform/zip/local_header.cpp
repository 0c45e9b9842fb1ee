#include "platform/zip/local_header.hpp"

#include <array>

#include "platform/zip/bytes.hpp"

namespace tessarindle::platform::zip {
namespace {

constexpr std::uint32_t kSignature = 0x04034b50;
constexpr std::size_t kSize = 30;

}  // namespace

std::optional<LocalHeader> read_local_header(int fd, std::uint64_t offset) {
  std::array<unsigned char, kSize> fixed;
  if (!read_at(fd, fixed.data(), fixed.size(), offset) || le32(fixed.data()) != kSignature) return std::nullopt;
  return LocalHeader{le16(&fixed[6]), le16(&fixed[8]), offset + kSize + le16(&fixed[26]) + le16(&fixed[28])};
}

std::optional<std::uint32_t> read_lzma_dictionary_size(int fd, std::uint64_t data_offset) {
  // Version (2 bytes), size of the properties (2), then the properties: one
  // byte of literal and position bits and the dictionary size (4).
  std::array<unsigned char, 9> start;
  if (!read_at(fd, start.data(), start.size(), data_offset)) return std::nullopt;
  return le32(&start[5]);
}

}  // namespace tessarindle::platform::zip
