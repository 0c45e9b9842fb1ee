/*
 * Wraps a directory descriptor. open gives a Folder from a path, and each Folder then opens or
 * creates a subfolder or a file by name relative to its own descriptor. Every failure returns the
 * failing call's errno through last_error.
 */
#include "platform/zip/folder.hpp"

#include <fcntl.h>

#include <cerrno>

namespace tessarindle::platform::zip {

std::expected<Folder, std::error_code> Folder::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Folder(FileDescriptor(fd));
}

std::expected<Folder, std::error_code> Folder::open_or_create(const std::string& name, mode_t mode) const {
  // An existing entry is accepted (EEXIST), and the openat below then fails if that entry is a
  // file or a symbolic link, because of O_DIRECTORY and O_NOFOLLOW.
  if (::mkdirat(fd_.get(), name.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(last_error());
  const int fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Folder(FileDescriptor(fd));
}

std::expected<FileDescriptor, std::error_code> Folder::create_file(const std::string& name, mode_t mode) const {
  // O_TRUNC empties an existing file of that name, and O_NOFOLLOW makes the open fail on a
  // symbolic link instead of writing through it.
  const int fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  return FileDescriptor(fd);
}

std::expected<struct stat, std::error_code> Folder::status() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return std::unexpected(last_error());
  return st;
}

}  // namespace tessarindle::platform::zip
