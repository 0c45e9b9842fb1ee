// Writing the entries of one opened zip archive into its expansion folder.
//
// The entries' fate is settled from the directory first (skipped for an
// unsafe name, as a folder or as a support file; written; its folders made
// and its content read but not written, when an entry listed later in the
// directory writes the file at its place; or where a bound stops the
// expansion), so that every returned path names the file left at its place.
// A large archive is then written by several workers, each with a reader of
// its own on a descriptor of its own, taking runs of entries in the order of
// their place in the file, the order libarchive reads them in: the first
// entry in that order that fails decides the error, and once one has failed
// no entry after it is read. The log lines and the result are made
// afterwards, entry by entry in the directory's order, so that they are the
// same as with one worker.
#pragma once

#include <string>
#include <vector>

#include "commands/expansion_bounds.hpp"
#include "error.hpp"
#include "platform/fs/folder.hpp"
#include "platform/zip/archive.hpp"

namespace tessarindle::commands::upload {

// Writes the files of `archive` (read from `archive_fd`) into `folder`, at
// `folder_path`; their paths in the archive's order, or the first failure.
Result<std::vector<std::string>> expand_entries(platform::zip::Archive& archive, int archive_fd,
                                                const platform::fs::Folder& folder, const std::string& folder_path,
                                                const std::string& archive_path, WriteBudget budget);

}  // namespace tessarindle::commands::upload
