/*
 * Writes private files by making a new 0600 file under a random name beside the target, writing
 * and flushing it, and only then renaming it over the target. create_private_folders builds
 * missing parents with mode 0700 by recursing upward on ENOENT. Once the temporary file exists,
 * each later failure unlinks it again.
 */
#include "platform/data_protection/private_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tessarindle::platform::data_protection {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

// "<name>.<16 hex digits>.tmp": random, so that concurrent writers never meet.
std::expected<fs::path, std::error_code> unique_name_beside(const fs::path& target) {
  std::uint64_t random = 0;
  // Anything but all 8 random bytes counts as a failure and is reported with errno.
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return std::unexpected(last_error());
  }
  char suffix[24];
  // The dot, 16 hex digits, ".tmp" and the NUL take 22 bytes, within the 24 of suffix. For "key"
  // this gives, for example, "key.0123456789abcdef.tmp".
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
  fs::path name = target;
  name += suffix;
  return name;
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, std::error_code> create_private_folders(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  // Only a missing parent is repaired. The last condition stops the recursion at the root, whose
  // parent is itself.
  if (errno == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_private_folders(folder.parent_path()); !parent) return parent;
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
  }
  // Reached after mkdir failed with EEXIST, directly or on the retry. The existing name is
  // accepted only as a folder, and stat follows links to decide.
  if (errno != EEXIST) return std::unexpected(last_error());
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  return {};
}

std::expected<fs::path, std::error_code> write_file_beside(const fs::path& target,
                                                           std::span<const std::uint8_t> bytes) {
  auto temp = unique_name_beside(target);
  if (!temp) return temp;
  // O_EXCL with O_NOFOLLOW refuses any file or link already at the random name, so the bytes land
  // only in a file made here.
  const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error());
  std::expected<void, std::error_code> done = write_all(fd, bytes);
  // The data is flushed before close, so it is on disk before the rename can make it visible.
  if (done && ::fsync(fd) != 0) done = std::unexpected(last_error());
  // A failed close is reported only when nothing failed earlier, which keeps the first error.
  if (::close(fd) != 0 && done) done = std::unexpected(last_error());
  if (!done) {
    ::unlink(temp->c_str());
    return std::unexpected(done.error());
  }
  return temp;
}

std::expected<void, std::error_code> replace_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
  auto temp = write_file_beside(target, bytes);
  if (!temp) return std::unexpected(temp.error());
  // Within one folder, rename swaps the target in one step and replaces a link rather than
  // following it.
  if (::rename(temp->c_str(), target.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlink(temp->c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace tessarindle::platform::data_protection
