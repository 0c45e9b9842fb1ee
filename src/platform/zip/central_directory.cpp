#include "platform/zip/central_directory.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "platform/fs/file_io.hpp"
#include "platform/zip/bytes.hpp"

namespace tessarindle::platform::zip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kRecordSize = 46;
constexpr std::size_t kMaxComment = 0xffff;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

std::unexpected<std::string> damaged() { return std::unexpected<std::string>("Damaged central directory"); }

// Where the directory is, as the end record (or its Zip64 form) tells.
struct DirectoryPlace {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // as recorded
  std::uint64_t end = 0;     // where the (Zip64) end record starts: the directory ends there
};

std::optional<std::uint64_t> end_record_offset(int fd, std::uint64_t file_size) {
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMaxComment);
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_start = file_size - tail_size;
  if (tail_size < kEndSize || !read_at(fd, tail.data(), tail.size(), tail_start)) return std::nullopt;
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (le32(&tail[i]) == kEndSignature) return tail_start + i;
  }
  return std::nullopt;
}

std::optional<DirectoryPlace> directory_place(int fd) {
  const auto st = fs::status(fd);
  if (!st) return std::nullopt;
  const auto end = end_record_offset(fd, static_cast<std::uint64_t>(st->st_size));
  if (!end) return std::nullopt;
  std::array<unsigned char, kEndSize> record;
  if (!read_at(fd, record.data(), record.size(), *end)) return std::nullopt;
  DirectoryPlace place{le16(&record[10]), le32(&record[12]), le32(&record[16]), *end};

  std::array<unsigned char, kZip64LocatorSize> locator;
  if (*end < kZip64LocatorSize || !read_at(fd, locator.data(), locator.size(), *end - kZip64LocatorSize) ||
      le32(locator.data()) != kZip64LocatorSignature) {
    return place;
  }
  const std::uint64_t zip64_end = le64(&locator[8]);
  std::array<unsigned char, kZip64EndSize> zip64;
  if (!read_at(fd, zip64.data(), zip64.size(), zip64_end) || le32(zip64.data()) != kZip64EndSignature) {
    return std::nullopt;
  }
  return DirectoryPlace{le64(&zip64[32]), le64(&zip64[40]), le64(&zip64[48]), zip64_end};
}

// The fields of a record that hold 0xFFFFFFFF, read from its Zip64 extra
// field, which lists them in this order: size, compressed size, offset.
bool read_zip64_fields(const unsigned char* extra, std::size_t extra_size, std::span<std::uint64_t* const> moved) {
  for (std::size_t at = 0; at + 4 <= extra_size;) {
    const std::uint16_t id = le16(extra + at);
    const std::size_t size = le16(extra + at + 2);
    if (at + 4 + size > extra_size) return false;
    if (id == kZip64ExtraId) {
      if (moved.size() * 8 > size) return false;
      std::size_t field = at + 4;
      for (std::uint64_t* value : moved) {
        *value = le64(extra + field);
        field += 8;
      }
      return true;
    }
    at += 4 + size;
  }
  return false;
}

}  // namespace

std::expected<std::vector<DirectoryRecord>, std::string> read_central_directory(int fd) {
  const auto place = directory_place(fd);
  if (!place || place->size > place->end) return damaged();
  // The directory sits right before the end record; where the recorded
  // offset says otherwise, data came before the archive and every recorded
  // offset is moved by the same amount.
  const std::uint64_t start = place->end - place->size;
  const std::uint64_t shift = start - place->offset;  // wraps for a negative shift; undone by the addition

  std::vector<DirectoryRecord> records;
  std::uint64_t at = start;
  std::vector<unsigned char> variable;
  for (std::uint64_t i = 0; i < place->entries; ++i) {
    std::array<unsigned char, kRecordSize> fixed;
    if (at + kRecordSize > place->end || !read_at(fd, fixed.data(), fixed.size(), at) ||
        le32(fixed.data()) != kRecordSignature) {
      return damaged();
    }
    const std::size_t name_size = le16(&fixed[28]);
    const std::size_t extra_size = le16(&fixed[30]);
    const std::size_t comment_size = le16(&fixed[32]);
    variable.resize(name_size + extra_size);
    if (!read_at(fd, variable.data(), variable.size(), at + kRecordSize)) return damaged();

    std::uint64_t size = le32(&fixed[24]);
    std::uint64_t compressed_size = le32(&fixed[20]);
    std::uint64_t offset = le32(&fixed[42]);
    std::vector<std::uint64_t*> moved;
    for (std::uint64_t* value : {&size, &compressed_size, &offset}) {
      if (*value == 0xffffffff) moved.push_back(value);
    }
    if (!moved.empty() && !read_zip64_fields(variable.data() + name_size, extra_size, moved)) return damaged();
    records.push_back({std::string(variable.begin(), variable.begin() + static_cast<std::ptrdiff_t>(name_size)),
                       offset + shift, size, compressed_size});
    at += kRecordSize + name_size + extra_size + comment_size;
  }
  return records;
}

bool is_empty_archive(int fd) {
  std::array<unsigned char, kEndSize> record;
  if (!read_at(fd, record.data(), record.size(), 0)) return false;
  return le32(record.data()) == kEndSignature && le16(&record[8]) == 0 && le16(&record[10]) == 0 &&
         le32(&record[12]) == 0;
}

}  // namespace tessarindle::platform::zip
