/*
 * Turns a list of upload paths into the files to upload. A path whose extension is "zip" in any
 * letter case is expanded into a fresh private folder under the uploads folder in the temporary
 * folder. Its written files then take its place in the list, and any other path passes as it is.
 * An expansion checks the entry count, then writes through expand_entries with a budget seeded
 * from the new folder's free space. It removes the folder when it stops, and the first failing
 * archive ends the whole call.
 */
#include "commands/upload_paths.hpp"

#include <unistd.h>

#include <string_view>

#include "commands/expansion_bounds.hpp"
#include "commands/uploads_folder.hpp"
#include "commands/zip_expansion.hpp"
#include "log.hpp"
#include "platform/fs/file_io.hpp"
#include "platform/fs/folder.hpp"
#include "platform/system/clock.hpp"
#include "platform/system/env.hpp"
#include "platform/text/utf8.hpp"
#include "platform/zip/archive.hpp"
#include "services/file_check.hpp"

namespace tessarindle::commands::upload {
namespace {

namespace fs = platform::fs;
namespace zip = platform::zip;
using services::file_check::file_extension;
using services::file_check::file_name;

std::unexpected<AppError> io_failure(const std::error_code& error) {
  return std::unexpected(app_error_from_io_error(error));
}

bool is_zip_path(std::string_view path) {
  const auto extension = file_extension(path);
  // Exactly three characters, compared with ASCII letters lowered: "ZIP" and "Zip" pass, "zipx"
  // and "gz" do not.
  if (!extension || extension->size() != 3) return false;
  constexpr std::string_view zip = "zip";
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = (*extension)[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != zip[i]) return false;
  }
  return true;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // A slash is added only when missing, and an empty folder yields the bare name.
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// The archive's file name without its last extension; "archive" when there
// is no name or it is not valid text.
std::string folder_stem(std::string_view archive_path) {
  const auto name = file_name(archive_path);
  if (!name || !platform::text::is_valid_utf8(*name)) return "archive";
  const auto extension = file_extension(archive_path);
  // Cuts the extension and the dot before it: "photos.tar.zip" gives "photos.tar", and
  // "photos.zip" gives "photos".
  return std::string(extension ? name->substr(0, name->size() - extension->size() - 1) : *name);
}

}  // namespace

Result<std::vector<std::string>> expand_zip_archive(const std::string& archive_path) {
  // A path holding a NUL names no file: it is not cut short to another one.
  // A folder, FIFO or device is refused here, without waiting.
  auto file = fs::open_for_reading(archive_path);
  if (!file) {
    // An error tied to a name that is not valid text is returned in place of the plain I/O error.
    if (auto not_text = services::file_check::name_not_text(archive_path, file.error())) {
      return std::unexpected(std::move(*not_text));
    }
    return io_failure(file.error());
  }

  auto archive = zip::Archive::open(file->get());
  // The archive's own error text follows the fixed prefix.
  if (!archive) return std::unexpected(AppError::file("Couldn't open ZIP file: " + archive.error(), archive_path));
  const ExpansionBounds bounds = expansion_bounds();
  if (auto refused = check_entry_count(bounds, archive->record_count(), archive_path)) {
    return std::unexpected(*refused);
  }

  // A millisecond clock suffix, as in "photos-" followed by the current unix milliseconds, gives
  // each expansion its own folder name.
  const std::string folder_name = folder_stem(archive_path) + "-" + std::to_string(platform::clock::unix_millis());
  const std::string temp = platform::env::temp_dir();
  // Built from the same names the descriptor-based opens below use; it serves the free-space query
  // and the log.
  const std::string folder_path = join(join(temp, kUploadsFolder), folder_name);
  auto uploads = open_uploads_folder(temp);
  if (!uploads) return io_failure(uploads.error());
  auto folder = uploads->open_or_create(folder_name, kPrivateFolderMode);
  if (!folder) return io_failure(folder.error());

  auto written = expand_entries(*archive, file->get(), *folder, folder_path, archive_path,
                                WriteBudget(bounds, free_bytes(folder_path)));
  if (!written) {
    // A stopped expansion leaves nothing behind.
    (void)uploads->remove_tree(folder_name, ::geteuid());
    return written;
  }
  log::info("zip_extracted", {{"archive", archive_path}, {"count", written->size()}, {"output", folder_path}});
  return written;
}

Result<std::vector<std::string>> expand_upload_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    // Paths that are not archives are kept verbatim and in their original order.
    if (!is_zip_path(path)) {
      out.push_back(path);
      continue;
    }
    auto files = expand_zip_archive(path);
    // The first failing archive ends the call; folders already expanded for earlier archives in
    // the list stay on disk.
    if (!files) return std::unexpected(files.error());
    out.insert(out.end(), std::make_move_iterator(files->begin()), std::make_move_iterator(files->end()));
  }
  log::info("upload_paths_expanded", {{"count", out.size()}});
  return out;
}

}  // namespace tessarindle::commands::upload
