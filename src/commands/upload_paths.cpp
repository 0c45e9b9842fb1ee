#include "commands/upload_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>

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

// Writes the current entry of `archive` at `steps` below `folder`, making
// the missing folders on the way; "." and empty steps stay where they are and
// ".." goes back up (the steps never climb above `folder`).
std::expected<void, std::error_code> write_entry(zip::Archive& archive, const fs::Folder& folder,
                                                 const std::vector<std::string>& steps) {
  std::vector<fs::Folder> below;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i].empty() || steps[i] == ".") continue;
    if (steps[i] == "..") {
      below.pop_back();
      continue;
    }
    auto next = (below.empty() ? folder : below.back()).open_or_create(steps[i], kFolderMode);
    if (!next) return std::unexpected(next.error());
    below.push_back(std::move(*next));
  }
  auto file = (below.empty() ? folder : below.back()).create_file(steps.back(), kFileMode);
  if (!file) return std::unexpected(file.error());
  for (;;) {
    auto block = archive.read();
    if (!block) return std::unexpected(block.error());
    if (block->empty()) break;
    if (auto done = fs::write_all(file->get(), *block); !done) return done;
  }
  if (auto error = file->close()) return std::unexpected(error);
  return {};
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

  const std::string folder_name = folder_stem(archive_path) + "-" + std::to_string(platform::clock::unix_millis());
  const std::string temp = platform::env::temp_dir();
  const std::string folder_path = join(join(temp, kUploadsFolder), folder_name);
  auto uploads = open_uploads_folder(temp);
  if (!uploads) return io_failure(uploads.error());
  auto folder = uploads->open_or_create(folder_name, kFolderMode);
  if (!folder) return io_failure(folder.error());

  std::vector<std::string> written;
  for (;;) {
    auto entry = archive->next();
    if (!entry) return std::unexpected(AppError::file("Couldn't read ZIP entry: " + entry.error(), archive_path));
    if (!*entry) break;
    const zip::Entry& e = **entry;
    if (!e.relative_path) {
      log::warn("zip_entry_skipped_unsafe_path", {{"entry", platform::text::utf8_lossy(e.stored_name)}});
      continue;
    }
    if (e.is_directory) continue;
    // Steps are written as text, so the returned path names the file written.
    std::vector<std::string> text_steps;
    for (const auto& step : *e.relative_path) text_steps.push_back(platform::text::utf8_lossy(step));
    if (std::ranges::any_of(text_steps, is_support_file_name)) {
      log::info("zip_entry_skipped_support_file", {{"entry", platform::text::utf8_lossy(e.stored_name)}});
      continue;
    }
    if (auto done = write_entry(*archive, *folder, text_steps); !done) return io_failure(done.error());
    // The path as stored, with "/" for each separator.
    std::string path = folder_path;
    for (const auto& step : text_steps) (path += '/') += step;
    written.push_back(std::move(path));
  }
  log::info("zip_extracted", {{"archive", archive_path}, {"count", written.size()}, {"output", folder_path}});
  return written;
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
