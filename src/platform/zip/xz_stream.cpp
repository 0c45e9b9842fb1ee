#include "platform/zip/xz_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/fs/file_io.hpp"
#include "platform/zip/bytes.hpp"

namespace tessarindle::platform::zip {
namespace {

constexpr std::array<unsigned char, 6> kMagic = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr std::size_t kStreamHeaderSize = 12;
constexpr std::uint64_t kLzma2Filter = 0x21;
// The check after each block, in bytes, by the check's id in the stream flags.
constexpr std::array<std::uint8_t, 16> kCheckSize = {0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64};

// The file read forward through a window, so that a walk over many small
// headers costs few reads.
class Window {
 public:
  explicit Window(int fd) : fd_(fd) {}

  // The `size` bytes at `offset`, valid until the next call; none past the
  // end of the file.
  const unsigned char* at(std::uint64_t offset, std::size_t size) {
    if (offset < start_ || offset - start_ + size > filled_) {
      buffer_.resize(std::max(size, kSize));
      const auto read = fs::read_at(fd_, std::as_writable_bytes(std::span(buffer_)), offset);
      start_ = offset;
      filled_ = read ? *read : 0;
      if (size > filled_) return nullptr;
    }
    return buffer_.data() + (offset - start_);
  }

 private:
  static constexpr std::size_t kSize = 4096;
  int fd_;
  std::vector<unsigned char> buffer_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

// A variable-length integer of up to nine bytes, seven bits a byte, read at
// `at` before `end`.
std::optional<std::uint64_t> read_number(const unsigned char* bytes, std::size_t& at, std::size_t end) {
  std::uint64_t value = 0;
  for (int i = 0; i < 9 && at < end; ++i) {
    const unsigned char byte = bytes[at++];
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// The dictionary that a block header of `size` bytes declares for its LZMA2
// filter; none for a header that the decoder refuses: a CRC32 that does not
// match, fields that run past the header, no LZMA2 filter (it must be the
// last of the up to four filters).
std::optional<std::uint64_t> block_dictionary(const unsigned char* header, std::size_t size) {
  const std::size_t end = size - 4;
  if (::crc32(0, header, static_cast<uInt>(end)) != le32(header + end)) return std::nullopt;
  const unsigned char flags = header[1];
  std::size_t at = 2;
  // The compressed and the decompressed size, when declared.
  if ((flags & 0x40) != 0 && !read_number(header, at, end)) return std::nullopt;
  if ((flags & 0x80) != 0 && !read_number(header, at, end)) return std::nullopt;
  std::optional<std::uint64_t> dictionary;
  for (int filter = 0; filter <= (flags & 3); ++filter) {
    const auto id = read_number(header, at, end);
    const auto properties = id ? read_number(header, at, end) : std::nullopt;
    if (!properties || *properties > end - at) return std::nullopt;
    // One byte b, at most 40: a dictionary of (2 | (b & 1)) << (b / 2 + 11) bytes.
    if (*id == kLzma2Filter && *properties > 0 && header[at] <= 40) {
      const unsigned b = header[at];
      dictionary = std::max(dictionary.value_or(0), std::uint64_t{2u | (b & 1u)} << (b / 2 + 11));
    }
    at += *properties;
  }
  return dictionary;
}

// Where the LZMA2 data that starts at `offset` ends, just past its end
// marker; none when the decoder stops inside it.
std::optional<std::uint64_t> lzma2_end(Window& file, std::uint64_t offset) {
  for (;;) {
    const unsigned char* control = file.at(offset, 1);
    if (control == nullptr) return std::nullopt;
    if (*control == 0x00) return offset + 1;
    if (*control > 0x02 && *control < 0x80) return std::nullopt;  // no such chunk
    // A stored chunk: its size less one in two bytes (big-endian). A
    // compressed chunk: three bytes of its decompressed size, then its size
    // less one in two bytes, and a byte of properties when the control byte
    // says so.
    const bool stored = *control <= 0x02;
    const std::size_t header_size = stored ? 3 : *control >= 0xc0 ? 6 : 5;
    const unsigned char* header = file.at(offset, header_size);
    if (header == nullptr) return std::nullopt;
    const unsigned char* size = header + (stored ? 1 : 3);
    offset += header_size + (static_cast<std::uint64_t>(size[0]) << 8 | size[1]) + 1;
  }
}

}  // namespace

std::uint64_t largest_xz_dictionary(int fd, std::uint64_t offset) {
  Window file(fd);
  const unsigned char* stream_header = file.at(offset, kStreamHeaderSize);
  if (stream_header == nullptr || !std::equal(kMagic.begin(), kMagic.end(), stream_header)) return 0;
  const std::size_t check_size = kCheckSize[stream_header[7] & 0x0f];
  std::uint64_t largest = 0;
  std::uint64_t block = offset + kStreamHeaderSize;
  for (;;) {
    // A block header gives its size in its first byte, in units of four
    // bytes less one; a zero there begins the index.
    const unsigned char* first = file.at(block, 1);
    if (first == nullptr || *first == 0) return largest;
    const std::size_t header_size = (std::size_t{*first} + 1) * 4;
    const unsigned char* header = file.at(block, header_size);
    const auto dictionary = header != nullptr ? block_dictionary(header, header_size) : std::nullopt;
    if (!dictionary) return largest;
    largest = std::max(largest, *dictionary);
    // The data, padded to a multiple of four bytes, then the check.
    const std::uint64_t data = block + header_size;
    const auto data_end = lzma2_end(file, data);
    if (!data_end) return largest;
    block = data + ((*data_end - data + 3) & ~std::uint64_t{3}) + check_size;
  }
}

}  // namespace tessarindle::platform::zip
