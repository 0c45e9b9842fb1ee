// A folder held open by descriptor, in which sub-folders and files are made
// relative to that descriptor. Nothing is ever opened through a symbolic
// link in place of a name, so a link planted in a shared folder cannot
// redirect a write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/file_descriptor.hpp"

namespace tessarindle::platform::fs {

class Folder {
 public:
  // Opens an existing folder. Links along `path` are followed: it names a
  // place the user chose, such as the temporary folder. A path holding a NUL
  // names no folder (ENOENT).
  static std::expected<Folder, std::error_code> open(const std::filesystem::path& path);

  // The sub-folder `name`, made with `mode` when missing. A link or anything
  // else but a folder in its place fails with ENOTDIR.
  std::expected<Folder, std::error_code> open_or_create(const std::string& name, mode_t mode) const;

  // Opens `name` for writing, created with `mode` or truncated when it
  // exists. A link in its place fails with ELOOP.
  std::expected<FileDescriptor, std::error_code> create_file(const std::string& name, mode_t mode) const;

  std::expected<struct stat, std::error_code> status() const;

  // The folder's own descriptor, for calls on the folder itself (flock). It
  // stays this object's.
  int descriptor() const { return fd_.get(); }

  // The names in this folder, "." and ".." left out, in no set order.
  std::expected<std::vector<std::string>, std::error_code> names() const;

  // The metadata of `name` itself: a link in its place is not followed.
  std::expected<struct stat, std::error_code> entry_status(const std::string& name) const;

  // Removes `name` and, when it is a folder, everything in it, depth first.
  // A link is removed, never followed. Only what `owner` owns is touched: an
  // entry of another user stays, and so do the folders above it. One that is
  // not there is no error.
  std::expected<void, std::error_code> remove_tree(const std::string& name, uid_t owner) const;

 private:
  explicit Folder(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace tessarindle::platform::fs
