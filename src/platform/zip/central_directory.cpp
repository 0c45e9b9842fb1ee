#include "platform/zip/central_directory.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "platform/fs/file_io.hpp"
#include "platform/zip/bytes.hpp"
#include "platform/zip/entry_name.hpp"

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
// libarchive looks for the end record in the last 16 KiB of the file, and
// reads a Zip64 end record of up to 16 KiB.
constexpr std::uint64_t kEndSearch = 16 << 10;
constexpr std::uint64_t kMaxZip64EndSize = 16 << 10;
// How much of the file a search for the directory's start reads at a time.
constexpr std::size_t kScanWindow = 16 << 10;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

std::unexpected<std::string> damaged() { return std::unexpected<std::string>("Damaged central directory"); }

// Where libarchive reads the directory: from `scan_from` on, at the first
// record or end record; offsets recorded in the directory are moved by the
// distance of that place from `recorded`.
struct DirectoryPlace {
  std::uint64_t recorded = 0;
  std::uint64_t scan_from = 0;
};

// The directory's offset in the Zip64 end record that `locator` points at,
// when libarchive takes it: one disk, a record size it reads, the whole
// directory on that disk.
std::optional<std::uint64_t> zip64_directory_offset(int fd, const unsigned char* locator, std::uint64_t file_size) {
  if (le32(locator + 4) != 0 || le32(locator + 16) != 1) return std::nullopt;
  const std::uint64_t at = le64(locator + 8);
  std::array<unsigned char, kZip64EndSize> record;
  if (!read_at(fd, record.data(), record.size(), at)) return std::nullopt;
  const std::uint64_t size = le64(&record[4]) + 12;
  if (size < kZip64EndSize || size > kMaxZip64EndSize || size > file_size - at) return std::nullopt;
  if (le32(&record[16]) != 0 || le32(&record[20]) != 0 || le64(&record[24]) != le64(&record[32])) {
    return std::nullopt;
  }
  return le64(&record[48]);
}

// The place of the directory as libarchive works it out: the last end
// record in the file's last 16 KiB (but not at their first byte), taken
// when it claims one disk and a directory that ends before it (libarchive
// adds the two 32-bit fields as 32-bit numbers); its directory is read from
// its recorded size before the end record. A Zip64 locator right before the
// end record, when libarchive takes it, gives the place instead, read from
// its recorded offset.
std::optional<DirectoryPlace> directory_place(int fd, std::uint64_t file_size) {
  const std::uint64_t tail_size = std::min(file_size, kEndSearch);
  if (tail_size <= kEndSize) return std::nullopt;
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_start = file_size - tail_size;
  if (!read_at(fd, tail.data(), tail.size(), tail_start)) return std::nullopt;
  std::size_t end = tail_size - kEndSize;
  while (end > 0 && le32(&tail[end]) != kEndSignature) --end;
  if (end == 0) return std::nullopt;

  std::optional<DirectoryPlace> place;
  const unsigned char* record = &tail[end];
  const std::uint64_t end_offset = tail_start + end;
  const std::uint32_t size = le32(record + 12);
  const std::uint32_t offset = le32(record + 16);
  if (le16(record + 4) == 0 && le16(record + 6) == 0 && le16(record + 8) == le16(record + 10) &&
      static_cast<std::uint32_t>(offset + size) <= end_offset && size <= end_offset) {
    place = DirectoryPlace{offset, end_offset - size};
  }
  if (end >= kZip64LocatorSize && le32(&tail[end - kZip64LocatorSize]) == kZip64LocatorSignature) {
    if (const auto zip64 = zip64_directory_offset(fd, &tail[end - kZip64LocatorSize], file_size)) {
      place = DirectoryPlace{*zip64, *zip64};
    }
  }
  return place;
}

// The first record or end record at `offset` or after it: where the
// directory starts.
std::optional<std::uint64_t> directory_start(int fd, std::uint64_t offset, std::uint64_t file_size) {
  std::vector<unsigned char> window(kScanWindow);
  for (std::uint64_t at = offset; at < file_size && file_size - at >= 4;) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), file_size - at));
    if (!read_at(fd, window.data(), size, at)) return std::nullopt;
    for (std::size_t i = 0; i + 4 <= size; ++i) {
      const std::uint32_t signature = le32(&window[i]);
      if (signature == kRecordSignature || signature == kEndSignature || signature == kZip64EndSignature) {
        return at + i;
      }
    }
    at += size - 3;
  }
  return std::nullopt;
}

// The fields of a record that hold 0xFFFFFFFF, read from its Zip64 extra
// field, which lists them in this order: size, compressed size, offset.
bool read_zip64_fields(std::span<const unsigned char> extra, std::span<std::uint64_t* const> moved) {
  const auto field = extra_field(extra, kZip64ExtraId);
  if (!field || moved.size() * 8 > field->size()) return false;
  for (std::size_t i = 0; i < moved.size(); ++i) *moved[i] = le64(field->data() + 8 * i);
  return true;
}

}  // namespace

std::expected<std::vector<DirectoryRecord>, std::string> read_central_directory(int fd) {
  // libarchive decides which entries it hands out, and the n-th of them must
  // be our n-th: the directory is found and read as libarchive does it, up
  // to the first end record, whatever the end record counts. Data before the
  // archive (a self-extracting program) moves the directory, and every
  // recorded offset, by the same distance.
  const auto st = fs::status(fd);
  if (!st) return damaged();
  const auto file_size = static_cast<std::uint64_t>(st->st_size);
  const auto place = directory_place(fd, file_size);
  const auto start = place ? directory_start(fd, place->scan_from, file_size) : std::nullopt;
  // A directory before its recorded place (which only sizes that overflow
  // give) is refused.
  if (!start || *start < place->recorded) return damaged();
  const std::uint64_t shift = *start - place->recorded;

  std::vector<DirectoryRecord> records;
  std::vector<unsigned char> variable;
  for (std::uint64_t at = *start;;) {
    std::array<unsigned char, kRecordSize> fixed;
    if (!read_at(fd, fixed.data(), 4, at)) return damaged();
    const std::uint32_t signature = le32(fixed.data());
    if (signature == kEndSignature || signature == kZip64EndSignature) return records;
    if (signature != kRecordSignature || !read_at(fd, fixed.data(), fixed.size(), at)) return damaged();
    const std::size_t name_size = le16(&fixed[28]);
    const std::size_t extra_size = le16(&fixed[30]);
    const std::size_t comment_size = le16(&fixed[32]);
    variable.resize(name_size + extra_size);
    if (!read_at(fd, variable.data(), variable.size(), at + kRecordSize)) return damaged();

    std::uint64_t size = le32(&fixed[24]);
    std::uint64_t compressed_size = le32(&fixed[20]);
    // Moved before it is looked at: an offset moved off 0xFFFFFFFF is not
    // in the Zip64 field, and one found there is not moved.
    std::uint64_t offset = le32(&fixed[42]) + shift;
    std::vector<std::uint64_t*> moved;
    for (std::uint64_t* value : {&size, &compressed_size, &offset}) {
      if (*value == 0xffffffff) moved.push_back(value);
    }
    const std::span<const unsigned char> extra(variable.data() + name_size, extra_size);
    if (!moved.empty() && !read_zip64_fields(extra, moved)) return damaged();
    const std::string_view stored(reinterpret_cast<const char*>(variable.data()), name_size);
    records.push_back({decode_entry_name(stored, le16(&fixed[8]), extra), offset, size, compressed_size});
    at += kRecordSize + name_size + extra_size + comment_size;
  }
}

bool is_empty_archive(int fd) {
  std::array<unsigned char, kEndSize> record;
  if (!read_at(fd, record.data(), record.size(), 0)) return false;
  return le32(record.data()) == kEndSignature && le16(&record[8]) == 0 && le16(&record[10]) == 0 &&
         le32(&record[12]) == 0;
}

}  // namespace tessarindle::platform::zip
