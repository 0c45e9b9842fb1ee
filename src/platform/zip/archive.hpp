// A zip archive read entry by entry from an opened file.
//
// libarchive in seekable mode finds the entries through the central
// directory and decompresses them, handing them out in the order of their
// place in the file. It rewrites names ("\" becomes "/", a NUL cuts the name
// short, and a UTF-8 name the locale cannot show has none), so each entry's
// name comes from our own reading of the central directory, matched to the
// entry by where its local header ends.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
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
};

class Archive {
 public:
  // Reads the archive in `fd`, which stays the caller's and must stay open
  // while the archive is used. Fails with an error text.
  static std::expected<Archive, std::string> open(int fd);

  // The next entry, none after the last. Fails with an error text when the
  // entry cannot be read: an encrypted entry, a compression method the reader
  // lacks (Deflate64 among them), a damaged header. After a failure the
  // archive is not read further.
  std::expected<std::optional<Entry>, std::string> next();

  // Writes the decompressed content of the entry that next() returned into
  // `out`, chunk by chunk. A damaged stream or a checksum mismatch is EIO; a
  // failed write is its own error.
  std::expected<void, std::error_code> copy_content(int out);

 private:
  struct Free {
    void operator()(struct archive* a) const;
  };
  // What the directory and the local header say of one entry.
  struct Known {
    std::string name;
    std::uint16_t flags;
    std::uint16_t method;
  };
  Archive(std::unique_ptr<struct archive, Free> reader, std::map<std::uint64_t, Known> entries)
      : reader_(std::move(reader)), entries_(std::move(entries)) {}

  // Null for an archive with no entries.
  std::unique_ptr<struct archive, Free> reader_;
  // By the offset just past each local header.
  std::map<std::uint64_t, Known> entries_;
};

}  // namespace tessarindle::platform::zip
