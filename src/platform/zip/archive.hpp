// A zip archive read entry by entry from an opened file.
//
// libarchive in seekable mode finds the entries through the central
// directory and decompresses them, handing them out in the order of their
// place in the file. It rewrites names ("\" becomes "/", a NUL cuts the name
// short, and a name the locale cannot show has none) and decodes them with
// one character set for the whole archive, so each entry's name and sizes
// come from our own reading of the central directory, sorted the same way:
// the n-th entry libarchive hands out is the n-th of ours. Each entry also
// knows its place in the directory's own order.
//
// Several readers of one archive, each on a descriptor of its own, may read
// its entries at the same time (reopen); a reader passes over the entries it
// does not read at the cost of their headers.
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
  std::string stored_name;  // the stored name as text (decode_entry_name)
  // Where the directory lists it: the entries in the directory's order are
  // those of entries() sorted by it.
  std::size_t listed_at = 0;
  bool is_directory = false;
  // None when the name cannot be written safely (see safe_relative_path).
  std::optional<std::vector<std::string>> relative_path;
  std::uint64_t size = 0;  // the decompressed size the directory declares
  std::uint64_t compressed_size = 0;
};

class Archive {
 public:
  // Reads the archive in `fd`, which stays the caller's and must stay open
  // while the archive is used. Fails with an error text.
  static std::expected<Archive, std::string> open(int fd);

  // Another reader of this archive, on `fd`: the same file opened anew, which
  // stays the caller's. It shares the directory and starts before the first
  // entry.
  std::expected<Archive, std::string> reopen(int fd) const;

  // The number of entries the central directory lists.
  std::size_t record_count() const;

  // The entries in the order next() hands them out.
  const std::vector<Entry>& entries() const;

  // Moves to the next entry: its index in entries(), none after the last.
  // Fails with an error text when the entry cannot be read: an encrypted
  // entry, a compression method the reader lacks (Deflate64 among them), a
  // damaged header, LZMA or xz data that declares a larger dictionary than
  // any encoder writes (refused before libarchive reads anything of the
  // entry). After a failure the archive is not read further.
  std::expected<std::optional<std::size_t>, std::string> next();

  // The next stretch of the decompressed content of the entry next() moved
  // to; empty at its end. The content of a symbolic link is its target. A
  // damaged stream or a checksum mismatch is EIO.
  std::expected<std::span<const std::byte>, std::error_code> read();

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

 private:
  struct Directory;
  struct Source;
  struct Free {
    void operator()(struct archive* a) const;
  };
  struct Reader {
    std::unique_ptr<Source> source;  // what libarchive reads through
    std::unique_ptr<struct archive, Free> archive;
  };
  static std::expected<Reader, std::string> open_reader(int fd);
  Archive(std::shared_ptr<const Directory> directory, Reader reader);

  std::shared_ptr<const Directory> directory_;
  // Holds no archive for an archive with no entries.
  Reader reader_;
  std::size_t next_index_ = 0;
  // The target of the current entry when it is a link; read() hands it out once.
  std::string link_target_;
  bool link_pending_ = false;
};

}  // namespace tessarindle::platform::zip
