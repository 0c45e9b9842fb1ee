#include "commands/upload_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <string_view>

#include "commands/expansion_bounds.hpp"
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
using services::file_check::kMaxUploadBytes;

constexpr std::string_view kUploadsFolder = "tessarindle-uploads";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::unexpected<AppError> io_failure(const std::error_code& error) {
  return std::unexpected(app_error_from_io_error(error));
}

bool is_zip_path(std::string_view path) {
  const auto extension = file_extension(path);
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
  return std::string(extension ? name->substr(0, name->size() - extension->size() - 1) : *name);
}

bool is_support_file_name(std::string_view step) {
  return step == "desktop.ini" || step == ".DS_Store" || step == "Thumbs.db" || step == "__MACOSX" ||
         step.starts_with("._");
}

// The temporary folder's "tessarindle-uploads", made private when missing.
// One that another user owns, or that others may write to, is refused: they
// could swap what is inside it before it is uploaded.
std::expected<fs::Folder, std::error_code> open_uploads_folder(const std::string& temp) {
  auto folder = fs::Folder::open(temp);
  if (!folder && folder.error() == std::errc::no_such_file_or_directory) {
    std::error_code error;
    std::filesystem::create_directories(temp, error);
    if (error) return std::unexpected(error);
    folder = fs::Folder::open(temp);
  }
  if (!folder) return folder;
  auto uploads = folder->open_or_create(std::string(kUploadsFolder), kFolderMode);
  if (!uploads) return uploads;
  auto st = uploads->status();
  if (!st) return std::unexpected(st.error());
  if (st->st_uid != ::geteuid() || (st->st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }
  return uploads;
}

// False when the file system would refuse the name: a step longer than it
// allows, or a returned path too long to open.
bool fits_the_file_system(const std::string& returned_path, const std::vector<std::string>& steps,
                          std::size_t name_max) {
  if (returned_path.size() >= PATH_MAX) return false;
  return std::ranges::none_of(steps, [&](const std::string& step) { return step.size() > name_max; });
}

// The longest name the file system under `folder` takes.
std::size_t longest_name(const std::string& folder) {
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : NAME_MAX;
}

// Copies the current entry's content into `out`: no more than `size`, the
// size the directory declares, since more is a damaged entry (EIO). An entry
// larger than an upload may be is read one byte past that limit and not
// written: the file gets its declared size with no data in it (a sparse
// file), so that the upload's check refuses it for its size; content that
// ends before the limit is a damaged entry.
std::expected<void, std::error_code> copy_content(zip::Archive& archive, int out, std::uint64_t size) {
  const bool written = size <= kMaxUploadBytes;
  const std::uint64_t most = written ? size : kMaxUploadBytes + 1;
  const auto damaged = std::unexpected(std::make_error_code(std::errc::io_error));
  std::uint64_t read = 0;
  for (;;) {
    auto block = archive.read();
    if (!block) return std::unexpected(block.error());
    if (block->empty()) return written ? std::expected<void, std::error_code>() : damaged;
    if (block->size() > most - read) {
      if (written) return damaged;
      break;
    }
    read += block->size();
    if (written) {
      if (auto done = fs::write_all(out, *block); !done) return done;
    } else if (read > kMaxUploadBytes) {
      break;
    }
  }
  if (::ftruncate(out, static_cast<off_t>(size)) != 0) return std::unexpected(fs::last_error());
  return {};
}

// The bytes an entry of declared `size` writes to disk.
std::uint64_t bytes_written(std::uint64_t size) { return size <= kMaxUploadBytes ? size : 0; }

// Writes the current entry of `archive` at `steps` below `folder`, making
// the missing folders on the way; "." and empty steps stay where they are and
// ".." goes back up (the steps never climb above `folder`).
std::expected<void, std::error_code> write_entry(zip::Archive& archive, const fs::Folder& folder,
                                                 const std::vector<std::string>& steps, std::uint64_t size) {
  const fs::Folder* at = &folder;
  std::optional<fs::Folder> below;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i].empty() || steps[i] == ".") continue;
    auto next = at->open_or_create(steps[i], kFolderMode);
    if (!next) return std::unexpected(next.error());
    below.emplace(std::move(*next));
    at = &*below;
  }
  auto file = at->create_file(steps.back(), kFileMode);
  if (!file) return std::unexpected(file.error());
  if (auto copied = copy_content(archive, file->get(), size); !copied) return copied;
  if (auto error = file->close()) return std::unexpected(error);
  return {};
}

// Writes the files of `archive` into `folder` (at `folder_path`), in the
// archive's order; their paths.
Result<std::vector<std::string>> expand_into(zip::Archive& archive, const fs::Folder& folder,
                                             const std::string& folder_path, const std::string& archive_path,
                                             WriteBudget budget) {
  const std::size_t name_max = longest_name(folder_path);
  std::vector<std::string> written;
  for (;;) {
    auto entry = archive.next();
    if (!entry) return std::unexpected(AppError::file("Couldn't read ZIP entry: " + entry.error(), archive_path));
    if (!*entry) break;
    const zip::Entry& e = **entry;
    // Steps are written as text, so the returned path names the file written.
    std::vector<std::string> text_steps;
    if (e.relative_path) {
      for (const auto& step : *e.relative_path) text_steps.push_back(platform::text::utf8_lossy(step));
    }
    // The path as stored, with "/" for each separator.
    std::string path = folder_path;
    for (const auto& step : text_steps) (path += '/') += step;
    if (!e.relative_path || !fits_the_file_system(path, text_steps, name_max)) {
      log::warn("zip_entry_skipped_unsafe_path", {{"entry", platform::text::utf8_lossy(e.stored_name)}});
      continue;
    }
    if (e.is_directory) continue;
    if (std::ranges::any_of(text_steps, is_support_file_name)) {
      log::info("zip_entry_skipped_support_file", {{"entry", platform::text::utf8_lossy(e.stored_name)}});
      continue;
    }
    if (auto stop = budget.charge(bytes_written(e.size), archive_path)) return std::unexpected(*stop);
    if (auto done = write_entry(archive, folder, text_steps, e.size); !done) {
      if (done.error() == std::errc::filename_too_long) {
        log::warn("zip_entry_skipped_unsafe_path", {{"entry", platform::text::utf8_lossy(e.stored_name)}});
        continue;
      }
      return io_failure(done.error());
    }
    written.push_back(std::move(path));
  }
  return written;
}

}  // namespace

Result<std::vector<std::string>> expand_zip_archive(const std::string& archive_path) {
  // A path holding a NUL names no file: it is not cut short to another one.
  auto file = fs::open_for_reading(archive_path);
  if (!file) return io_failure(file.error());
  auto st = fs::status(file->get());
  if (!st) return io_failure(st.error());
  if (S_ISDIR(st->st_mode)) return io_failure(std::make_error_code(std::errc::is_a_directory));

  auto archive = zip::Archive::open(file->get());
  if (!archive) return std::unexpected(AppError::file("Couldn't open ZIP file: " + archive.error(), archive_path));
  const ExpansionBounds bounds = expansion_bounds();
  if (auto refused = check_entry_count(bounds, archive->record_count(), archive_path)) {
    return std::unexpected(*refused);
  }

  const std::string folder_name = folder_stem(archive_path) + "-" + std::to_string(platform::clock::unix_millis());
  const std::string temp = platform::env::temp_dir();
  const std::string folder_path = join(join(temp, kUploadsFolder), folder_name);
  auto uploads = open_uploads_folder(temp);
  if (!uploads) return io_failure(uploads.error());
  auto folder = uploads->open_or_create(folder_name, kFolderMode);
  if (!folder) return io_failure(folder.error());

  auto written = expand_into(*archive, *folder, folder_path, archive_path,
                             WriteBudget(bounds, free_bytes(folder_path)));
  if (!written) {
    // A stopped expansion leaves nothing behind.
    (void)uploads->remove_tree(folder_name, ::geteuid());
    return written;
  }
  log::info("zip_extracted", {{"archive", archive_path}, {"count", written->size()}, {"output", folder_path}});
  return written;
}

void remove_earlier_expansions(std::chrono::system_clock::time_point started) {
  auto temp = fs::Folder::open(platform::env::temp_dir());
  if (!temp) return;
  // Only a private folder of this user's: what another user could change is not looked into.
  const auto st = temp->entry_status(std::string(kUploadsFolder));
  if (!st || !S_ISDIR(st->st_mode) || st->st_uid != ::geteuid() || (st->st_mode & (S_IWGRP | S_IWOTH)) != 0) return;
  auto uploads = temp->open_or_create(std::string(kUploadsFolder), kFolderMode);
  if (!uploads) return;
  auto names = uploads->names();
  if (!names) return;
  for (const auto& name : *names) {
    const auto entry = uploads->entry_status(name);
    if (!entry) continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(entry->st_mtim.tv_sec) + std::chrono::nanoseconds(entry->st_mtim.tv_nsec)));
    // A folder of an expansion of this run is never touched.
    if (changed < started) (void)uploads->remove_tree(name, ::geteuid());
  }
}

Result<std::vector<std::string>> expand_upload_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    if (!is_zip_path(path)) {
      out.push_back(path);
      continue;
    }
    auto files = expand_zip_archive(path);
    if (!files) return std::unexpected(files.error());
    out.insert(out.end(), std::make_move_iterator(files->begin()), std::make_move_iterator(files->end()));
  }
  log::info("upload_paths_expanded", {{"count", out.size()}});
  return out;
}

}  // namespace tessarindle::commands::upload
