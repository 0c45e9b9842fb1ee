// Writing the content of one zip entry into its file below the expansion
// folder.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/folder.hpp"
#include "platform/zip/archive.hpp"

namespace tessarindle::commands::upload {

// The bytes an entry of declared `size` writes to disk: none for one larger
// than an upload may be, which is written as a sparse file.
std::uint64_t bytes_written(std::uint64_t size);

// Writes the entry `archive` is at to `steps` below `folder`, making the
// missing folders on the way; "." and empty steps stay where they are and
// ".." goes back up (the steps never climb above `folder`). The file takes
// `size`, the size the directory declares: more or less is a damaged entry
// (EIO), and so is a file's entry that libarchive reads as a folder, with no
// content. An entry larger than an upload may be is read one byte past that
// limit and not written: the file gets its declared size with no data in it
// (a sparse file), so that the upload's check refuses it for its size, and
// content that ends before that limit is a damaged entry. `stopped` is asked
// between stretches of content; when it answers true the write ends with
// ECANCELED.
std::expected<void, std::error_code> write_entry(platform::zip::Archive& archive, const platform::fs::Folder& folder,
                                                 const std::vector<std::string>& steps, std::uint64_t size,
                                                 const std::function<bool()>& stopped);

// An entry whose file another, listed later, replaces: makes the folders on
// the way to `steps` as write_entry does, and reads the content to its end
// with the same checks, but writes no file. A last step "." or "..", where no
// file can be created, fails as creating it would (EISDIR).
std::expected<void, std::error_code> read_entry(platform::zip::Archive& archive, const platform::fs::Folder& folder,
                                                const std::vector<std::string>& steps, std::uint64_t size,
                                                const std::function<bool()>& stopped);

}  // namespace tessarindle::commands::upload
