#include "platform/zip/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>

#include "platform/zip/central_directory.hpp"
#include "platform/zip/entry_path.hpp"
#include "platform/zip/local_header.hpp"
#include "platform/zip/xz_stream.hpp"

namespace tessarindle::platform::zip {
namespace {

// How much libarchive reads from the archive file at a time: little for a
// header, which is often all it needs of a place before it moves on, and
// much for content.
constexpr std::size_t kHeaderReadSize = 16 << 10;
constexpr std::size_t kContentReadSize = 1 << 20;

// The methods libarchive decompresses: stored, Deflate, bzip2, LZMA, Zstandard, XZ, PPMd.
constexpr std::array<std::uint16_t, 7> kMethods = {0, 8, 12, 14, 93, 95, 98};

// The largest dictionary that encoders write (7-Zip's and xz's largest setting).
constexpr std::uint64_t kMaxDictionary = 1536u << 20;

std::string error_text(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// The error of an entry whose decoder would reserve more than any encoder
// needs: the LZMA and xz decoders reserve the whole dictionary that the
// entry's data declares, up to 4 GiB, before the first byte. libarchive
// keeps only the low byte of the method; for a link it decodes the target
// while it reads the header.
std::optional<std::string> oversized_decoder(int fd, std::uint16_t method, std::uint64_t data_offset) {
  const auto too_large = [](const char* kind, std::uint64_t dictionary) -> std::optional<std::string> {
    if (dictionary <= kMaxDictionary) return std::nullopt;
    return std::string(kind) + " dictionary of " + std::to_string(dictionary) + " bytes is too large";
  };
  switch (static_cast<std::uint8_t>(method)) {
    case kLzmaMethod:
      return too_large("LZMA", read_lzma_dictionary_size(fd, data_offset).value_or(0));
    case kXzMethod:
      return too_large("XZ", largest_xz_dictionary(fd, data_offset));
    default:
      return std::nullopt;
  }
}

}  // namespace

// What the directory and the local headers say of every entry.
struct Archive::Directory {
  struct Place {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::optional<std::uint64_t> data_offset;  // none when its local header cannot be read
    // Why the entry is refused before libarchive reads its header.
    std::optional<std::string> refusal;
  };
  std::size_t record_count = 0;
  // By the place of their local header in the file, one per place.
  std::vector<Entry> entries;
  std::vector<Place> places;
};

struct Archive::Source {
  int fd = -1;
  std::size_t read_size = kHeaderReadSize;
  std::vector<std::byte> buffer = std::vector<std::byte>(kContentReadSize);
};

void Archive::Free::operator()(struct archive* a) const { archive_read_free(a); }

Archive::Archive(std::shared_ptr<const Directory> directory, Reader reader)
    : directory_(std::move(directory)), reader_(std::move(reader)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

std::expected<Archive::Reader, std::string> Archive::open_reader(int fd) {
  Reader reader{std::make_unique<Source>(), std::unique_ptr<struct archive, Free>(archive_read_new())};
  if (!reader.archive) return std::unexpected("Out of memory");
  reader.source->fd = fd;
  struct archive* a = reader.archive.get();
  archive_read_support_format_zip_seekable(a);
  archive_read_set_callback_data(a, reader.source.get());
  archive_read_set_read_callback(a, [](struct archive* a, void* data, const void** block) -> la_ssize_t {
    auto& source = *static_cast<Source*>(data);
    for (;;) {
      const ssize_t n = ::read(source.fd, source.buffer.data(), source.read_size);
      if (n >= 0) {
        *block = source.buffer.data();
        return n;
      }
      if (errno != EINTR) {
        archive_set_error(a, errno, "Read error");
        return -1;
      }
    }
  });
  archive_read_set_skip_callback(a, [](struct archive*, void* data, la_int64_t request) -> la_int64_t {
    return ::lseek(static_cast<Source*>(data)->fd, request, SEEK_CUR) < 0 ? 0 : request;
  });
  archive_read_set_seek_callback(a, [](struct archive*, void* data, la_int64_t offset, int whence) -> la_int64_t {
    return ::lseek(static_cast<Source*>(data)->fd, offset, whence);
  });
  if (archive_read_open1(a) != ARCHIVE_OK) return std::unexpected(error_text(a));
  return reader;
}

std::expected<Archive, std::string> Archive::open(int fd) {
  auto reader = open_reader(fd);
  if (!reader) {
    // The seekable reader looks for the end record only after the first byte,
    // so it refuses an archive that is nothing but that record.
    if (is_empty_archive(fd)) return Archive(std::make_shared<Directory>(), {});
    return std::unexpected(reader.error());
  }
  auto records = read_central_directory(fd);
  if (!records) return std::unexpected(records.error());
  auto directory = std::make_shared<Directory>();
  directory->record_count = records->size();
  // libarchive's order: by the place of the local header, the first record
  // of each place kept, with its place in the directory.
  std::map<std::uint64_t, std::pair<std::size_t, DirectoryRecord>> by_place;
  for (std::size_t i = 0; i < records->size(); ++i) {
    by_place.try_emplace((*records)[i].local_header_offset, i, std::move((*records)[i]));
  }
  for (auto& [place_offset, listed] : by_place) {
    auto& [listed_at, record] = listed;
    Directory::Place& place = directory->places.emplace_back();
    // Without a local header libarchive fails to read the entry in next().
    if (auto header = read_local_header(fd, record.local_header_offset)) {
      place = {header->flags, header->method, header->data_offset,
               oversized_decoder(fd, header->method, header->data_offset)};
    }
    Entry& entry = directory->entries.emplace_back();
    entry.listed_at = listed_at;
    entry.is_directory = is_directory_name(record.name);
    entry.relative_path = safe_relative_path(record.name);
    entry.stored_name = std::move(record.name);
    entry.size = record.size;
    entry.compressed_size = record.compressed_size;
  }
  return Archive(std::move(directory), std::move(*reader));
}

std::expected<Archive, std::string> Archive::reopen(int fd) const {
  if (!reader_.archive) return Archive(directory_, {});
  auto reader = open_reader(fd);
  if (!reader) return std::unexpected(reader.error());
  return Archive(directory_, std::move(*reader));
}

std::size_t Archive::record_count() const { return directory_->record_count; }

const std::vector<Entry>& Archive::entries() const { return directory_->entries; }

std::expected<std::optional<std::size_t>, std::string> Archive::next() {
  if (!reader_.archive) return std::nullopt;
  if (next_index_ < directory_->places.size()) {
    if (const auto& refusal = directory_->places[next_index_].refusal) return std::unexpected(*refusal);
  }
  reader_.source->read_size = kHeaderReadSize;
  struct archive_entry* header = nullptr;
  const int status = archive_read_next_header(reader_.archive.get(), &header);
  if (status == ARCHIVE_EOF) return std::nullopt;
  // A warning (such as a name the locale cannot show) leaves the entry readable.
  if (status < ARCHIVE_WARN) return std::unexpected(error_text(reader_.archive.get()));

  const std::size_t index = next_index_++;
  if (index == directory_->places.size()) return std::unexpected("Entry missing from the central directory");
  const Directory::Place& place = directory_->places[index];
  // libarchive has just read the entry's local header, up to its end; for a
  // link it has also read the target that follows.
  const bool is_link = archive_entry_filetype(header) == AE_IFLNK;
  if (!is_link && place.data_offset != static_cast<std::uint64_t>(archive_filter_bytes(reader_.archive.get(), 0))) {
    return std::unexpected("Entry missing from the central directory");
  }
  if ((place.flags & kEncryptedFlag) != 0) return std::unexpected("Encrypted entries are not supported");
  if (std::ranges::find(kMethods, place.method) == kMethods.end()) {
    return std::unexpected("Unsupported compression method " + std::to_string(place.method));
  }
  const char* target = is_link ? archive_entry_symlink(header) : nullptr;
  link_target_ = target != nullptr ? target : "";
  link_pending_ = is_link;
  return index;
}

std::expected<std::span<const std::byte>, std::error_code> Archive::read() {
  if (link_pending_) {
    link_pending_ = false;
    return std::as_bytes(std::span(link_target_));
  }
  if (!reader_.archive) return {};
  reader_.source->read_size = kContentReadSize;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader_.archive.get(), &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK) return std::unexpected(std::make_error_code(std::errc::io_error));
    // An empty block is no end: the stream goes on.
    if (size > 0) return std::span(static_cast<const std::byte*>(block), size);
  }
}

}  // namespace tessarindle::platform::zip
