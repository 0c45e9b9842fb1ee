// A zip archive read entry by entry from an opened file.
//
// libarchive in seekable mode finds the entries through the central
// directory and decompresses them, handing them out in the order of their
// place in the file. It rewrites names ("\" becomes "/", a NUL cuts the name
// short, and a UTF-8 name the locale cannot show has none), so each entry's
// name and sizes come from our own reading of the central directory, sorted
// the same way: the n-th entry libarchive hands out is the n-th of ours.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

struct archive;

namespace tessarindle::platform::zip {

struct Entry {
  std::string stored_name;  // the raw bytes of the stored name
  bool is_directory = false;
  // None when the name cannot be written safely (see safe_relative_path).
  std::optional<std::vector<std::string>> relative_path;
  std::uint64_t size = 0;  // the decompressed size the directory declares
};

class Archive {
 public:
  // Reads the archive in `fd`, which stays the caller's and must stay open
  // while the archive is used. Fails with an error text.
  static std::expected<Archive, std::string> open(int fd);

  // The number of entries the central directory lists.
  std::size_t record_count() const { return record_count_; }

  // The next entry, none after the last. Fails with an error text when the
  // entry cannot be read: an encrypted entry, a compression method the reader
  // lacks (Deflate64 among them), a damaged header. After a failure the
  // archive is not read further.
  std::expected<std::optional<Entry>, std::string> next();

  // The next stretch of the decompressed content of the entry that next()
  // returned; empty at its end. The content of a symbolic link is its target.
  // A damaged stream or a checksum mismatch is EIO.
  std::expected<std::span<const std::byte>, std::error_code> read();

 private:
  struct Free {
    void operator()(struct archive* a) const;
  };
  // What the directory and the local header say of one entry.
  struct Known {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::optional<std::uint64_t> data_offset;  // none when its local header cannot be read
    std::uint64_t size = 0;
  };
  Archive(std::unique_ptr<struct archive, Free> reader, std::vector<Known> entries, std::size_t record_count)
      : reader_(std::move(reader)), entries_(std::move(entries)), record_count_(record_count) {}

  // Null for an archive with no entries.
  std::unique_ptr<struct archive, Free> reader_;
  // By the place of their local header in the file, one per place.
  std::vector<Known> entries_;
  std::size_t record_count_ = 0;
  std::size_t next_index_ = 0;
  // The target of the current entry when it is a link; read() hands it out once.
  std::string link_target_;
  bool link_pending_ = false;
};

}  // namespace tessarindle::platform::zip
