// Our own reading of a zip archive's central directory, which lists each
// entry's stored name, its sizes and where its local header starts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tessarindle::platform::zip {

struct DirectoryRecord {
  std::string name;  // the stored name as text (decode_entry_name)
  // Where the entry's local header starts in the file, moved like every
  // offset when data comes before the archive (a self-extracting program).
  std::uint64_t local_header_offset = 0;
  std::uint64_t size = 0;  // decompressed, as recorded
  std::uint64_t compressed_size = 0;
};

// The records in directory order, or an error text. The directory is found
// where libarchive finds it, and holds the records it reads: those from its
// start up to the end record.
std::expected<std::vector<DirectoryRecord>, std::string> read_central_directory(int fd);

// True when the file begins with an end-of-central-directory record that
// lists no entries: the whole of an archive with nothing in it.
bool is_empty_archive(int fd);

}  // namespace tessarindle::platform::zip
