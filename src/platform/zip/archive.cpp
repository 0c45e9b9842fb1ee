#include "platform/zip/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>

#include "platform/zip/central_directory.hpp"
#include "platform/zip/entry_path.hpp"
#include "platform/zip/local_header.hpp"

namespace tessarindle::platform::zip {
namespace {

// How much libarchive reads from the archive file at a time.
constexpr std::size_t kReadBlockSize = 1 << 20;

// The methods libarchive decompresses: stored, Deflate, bzip2, LZMA, Zstandard, XZ, PPMd.
constexpr std::array<std::uint16_t, 7> kMethods = {0, 8, 12, 14, 93, 95, 98};

std::string error_text(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

}  // namespace

void Archive::Free::operator()(struct archive* a) const { archive_read_free(a); }

std::expected<Archive, std::string> Archive::open(int fd) {
  std::unique_ptr<struct archive, Free> reader(archive_read_new());
  if (!reader) return std::unexpected("Out of memory");
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_fd(reader.get(), fd, kReadBlockSize) != ARCHIVE_OK) {
    // The seekable reader looks for the end record only after the first byte,
    // so it refuses an archive that is nothing but that record.
    if (is_empty_archive(fd)) return Archive(nullptr, {}, 0);
    return std::unexpected(error_text(reader.get()));
  }
  auto records = read_central_directory(fd);
  if (!records) return std::unexpected(records.error());
  const std::size_t record_count = records->size();
  // libarchive's order: by the place of the local header, the first record
  // of each place kept.
  std::ranges::stable_sort(*records, {}, &DirectoryRecord::local_header_offset);
  const auto [first, last] = std::ranges::unique(*records, {}, &DirectoryRecord::local_header_offset);
  records->erase(first, last);
  std::vector<Known> entries;
  entries.reserve(records->size());
  for (auto& record : *records) {
    Known& known = entries.emplace_back(Known{std::move(record.name), 0, 0, std::nullopt, record.size});
    // Without a local header libarchive fails to read the entry in next().
    if (auto header = read_local_header(fd, record.local_header_offset)) {
      known.flags = header->flags;
      known.method = header->method;
      known.data_offset = header->data_offset;
    }
  }
  return Archive(std::move(reader), std::move(entries), record_count);
}

std::expected<std::optional<Entry>, std::string> Archive::next() {
  if (!reader_) return std::nullopt;
  struct archive_entry* header = nullptr;
  const int status = archive_read_next_header(reader_.get(), &header);
  if (status == ARCHIVE_EOF) return std::nullopt;
  // A warning (such as a name the locale cannot show) leaves the entry readable.
  if (status < ARCHIVE_WARN) return std::unexpected(error_text(reader_.get()));

  if (next_index_ == entries_.size()) return std::unexpected("Entry missing from the central directory");
  Known& known = entries_[next_index_++];
  // libarchive has just read the entry's local header, up to its end; for a
  // link it has also read the target that follows.
  const bool is_link = archive_entry_filetype(header) == AE_IFLNK;
  if (!is_link && known.data_offset != static_cast<std::uint64_t>(archive_filter_bytes(reader_.get(), 0))) {
    return std::unexpected("Entry missing from the central directory");
  }
  if ((known.flags & kEncryptedFlag) != 0) return std::unexpected("Encrypted entries are not supported");
  if (std::ranges::find(kMethods, known.method) == kMethods.end()) {
    return std::unexpected("Unsupported compression method " + std::to_string(known.method));
  }
  const char* target = is_link ? archive_entry_symlink(header) : nullptr;
  link_target_ = target != nullptr ? target : "";
  link_pending_ = is_link;

  Entry entry;
  entry.is_directory = is_directory_name(known.name);
  entry.relative_path = safe_relative_path(known.name);
  entry.stored_name = std::move(known.name);
  entry.size = known.size;
  return entry;
}

std::expected<std::span<const std::byte>, std::error_code> Archive::read() {
  if (link_pending_) {
    link_pending_ = false;
    return std::as_bytes(std::span(link_target_));
  }
  if (!reader_) return {};
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader_.get(), &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK) return std::unexpected(std::make_error_code(std::errc::io_error));
    // An empty block is no end: the stream goes on.
    if (size > 0) return std::span(static_cast<const std::byte*>(block), size);
  }
}

}  // namespace tessarindle::platform::zip
