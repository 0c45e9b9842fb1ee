/*
 * Wraps an open directory descriptor so that sub-folders and files are made, listed, inspected and
 * removed by name relative to it with the *at calls, so only `open` resolves a whole path. Each
 * call that takes a name first rejects one holding a NUL as ENOENT. `remove_tree` works depth
 * first: it opens each sub-folder as a Folder of its own, lists it with `names` and calls
 * `remove_tree` on every child, skipping entries of other owners.
 */
#include "platform/fs/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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
  // EEXIST is let through so that an existing entry is opened next. O_DIRECTORY and O_NOFOLLOW
  // then make a link or a non-folder at that name fail rather than be entered.
  if (::mkdirat(fd_.get(), name.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(last_error());
  const int fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Folder(FileDescriptor(fd));
}

std::expected<FileDescriptor, std::error_code> Folder::create_file(const std::string& name, mode_t mode) const {
  if (holds_nul(name)) return no_such_file();
  // O_TRUNC empties an existing file, and O_NOFOLLOW refuses a link as the last component of the
  // name.
  const int fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  return FileDescriptor(fd);
}

std::expected<struct stat, std::error_code> Folder::status() const { return fs::status(fd_.get()); }

std::expected<std::vector<std::string>, std::error_code> Folder::names() const {
  // The listing reads through a descriptor of its own, so this one keeps its place.
  const int fd = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // On success fdopendir takes over fd, and closedir releases it. On failure fd is still held
  // here, so it is closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<std::string> out;
  // readdir returns null both at the end and on an error, and only errno tells the two apart, so
  // errno is cleared first.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  const auto error = errno != 0 ? last_error() : std::error_code();
  ::closedir(dir);
  if (error) return std::unexpected(error);
  return out;
}

std::expected<struct stat, std::error_code> Folder::entry_status(const std::string& name) const {
  if (holds_nul(name)) return no_such_file();
  struct stat st {};
  if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
  return st;
}

std::expected<void, std::error_code> Folder::remove_tree(const std::string& name, uid_t owner) const {
  auto st = entry_status(name);
  // A name that is already gone counts as removed, so two removals racing on one tree do not fail
  // each other.
  if (!st) return st.error() == std::errc::no_such_file_or_directory ? std::expected<void, std::error_code>()
                                                                     : std::unexpected(st.error());
  // Another user's entry is left in place and reported as success. Its parent folder then stays
  // non-empty and is kept by the ENOTEMPTY case below.
  if (st->st_uid != owner) return {};
  if (S_ISDIR(st->st_mode)) {
    // O_NOFOLLOW stops a link swapped in after entry_status from being entered.
    const int fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    const Folder inside{FileDescriptor(fd)};
    auto names = inside.names();
    if (!names) return std::unexpected(names.error());
    for (const auto& child : *names) {
      if (auto removed = inside.remove_tree(child, owner); !removed) return removed;
    }
  }
  // A folder takes AT_REMOVEDIR. Anything else, a link included, is unlinked plainly. ENOENT means
  // it was removed by someone else first.
  if (::unlinkat(fd_.get(), name.c_str(), S_ISDIR(st->st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
    // A folder that still holds another user's entry stays.
    if (errno == ENOTEMPTY || errno == EEXIST) return {};
    return std::unexpected(last_error());
  }
  return {};
}

}  // namespace tessarindle::platform::fs
