#include "platform/fs/folder.hpp"

#include <fcntl.h>

#include <cerrno>

#include "platform/fs/file_io.hpp"

namespace tessarindle::platform::fs {
namespace {

// A name holding a NUL would be cut short to another name.
bool holds_nul(const std::string& name) { return name.find('\0') != std::string::npos; }

std::unexpected<std::error_code> no_such_file() {
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

std::expected<Folder, std::error_code> Folder::open(const std::filesystem::path& path) {
  if (holds_nul(path.native())) return no_such_file();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Folder(FileDescriptor(fd));
}

std::expected<Folder, std::error_code> Folder::open_or_create(const std::string& name, mode_t mode) const {
  if (holds_nul(name)) return no_such_file();
  if (::mkdirat(fd_.get(), name.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(last_error());
  const int fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Folder(FileDescriptor(fd));
}

std::expected<FileDescriptor, std::error_code> Folder::create_file(const std::string& name, mode_t mode) const {
  if (holds_nul(name)) return no_such_file();
  const int fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  return FileDescriptor(fd);
}

std::expected<struct stat, std::error_code> Folder::status() const { return fs::status(fd_.get()); }

}  // namespace tessarindle::platform::fs
