#include "commands/uploads_folder.hpp"

#include <unistd.h>

#include <filesystem>

namespace tessarindle::commands::upload {
namespace {

// A folder of this user's that nobody else may write to: what another user
// could change is neither used nor looked into.
bool is_own_private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::expected<platform::fs::Folder, std::error_code> open_uploads_folder(const std::string& temp) {
  auto folder = platform::fs::Folder::open(temp);
  if (!folder && folder.error() == std::errc::no_such_file_or_directory) {
    std::error_code error;
    std::filesystem::create_directories(temp, error);
    if (error) return std::unexpected(error);
    folder = platform::fs::Folder::open(temp);
  }
  if (!folder) return folder;
  auto uploads = folder->open_or_create(std::string(kUploadsFolder), kPrivateFolderMode);
  if (!uploads) return uploads;
  auto st = uploads->status();
  if (!st) return std::unexpected(st.error());
  if (!is_own_private_folder(*st)) return std::unexpected(std::make_error_code(std::errc::permission_denied));
  return uploads;
}

}  // namespace tessarindle::commands::upload
