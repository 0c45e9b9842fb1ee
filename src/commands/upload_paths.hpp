// Turning the page's dropped or picked paths into the files to upload: zip
// archives are expanded into a new folder under the temporary folder.
#pragma once

#include <string>
#include <vector>

#include "error.hpp"

namespace tessarindle::commands::upload {

// Writes every file of the zip archive into
// <temp>/tessarindle-uploads/<stem>-<millis>/ and returns their paths in the
// archive's order. Unsafe names (among them names the file system refuses
// for their length) and support files (desktop.ini, .DS_Store, Thumbs.db,
// __MACOSX, "._*") are skipped. No write goes through a symbolic link found
// in place of a folder or file; a link in the archive is written as a file
// holding its target. A file larger than an upload may be is written as a
// sparse file of its size. The bounds of expansion_bounds.hpp stop an
// expansion; a stopped or failed expansion removes its folder.
Result<std::vector<std::string>> expand_zip_archive(const std::string& archive_path);

// The paths in order, each zip archive (extension "zip" in any letter case)
// replaced by the paths of its files. Stops at the first failure.
Result<std::vector<std::string>> expand_upload_paths(const std::vector<std::string>& paths);

}  // namespace tessarindle::commands::upload
