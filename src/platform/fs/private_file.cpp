/*
 * Makes folders and whole files for the current user alone. Each file's bytes first go into a
 * fresh, randomly named file beside the target, created exclusively with mode 0600 and synced.
 * Only then does the file get the target's name: rename replaces the target, while link creates it
 * only when nothing is there. The temporary name is unlinked when a later step fails, and after a
 * link it is unlinked either way. `create_private_folders` recurses up the parent chain when mkdir
 * reports a missing parent.
 */
#include "platform/fs/private_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/fs/file_descriptor.hpp"
#include "platform/fs/file_io.hpp"

namespace tessarindle::platform::fs {
namespace {

using std::filesystem::path;

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

bool holds_nul(const path& p) { return p.native().find('\0') != std::string::npos; }

std::unexpected<std::error_code> no_such_file() {
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

// "<name>.<16 hex digits>.tmp": random, so that concurrent writers never meet.
std::expected<path, std::error_code> unique_name_beside(const path& target) {
  std::uint64_t random = 0;
  // Anything but the full 8 random bytes counts as a failure.
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return std::unexpected(last_error());
  }
  char suffix[24];
  // %016llx always gives 16 hex digits, so the suffix is 1 + 16 + 4 = 21 characters plus the NUL,
  // within the 24-byte buffer.
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
  path name = target;
  name += suffix;
  return name;
}

// Writes `bytes` whole into a new file beside `target` (a fresh unique name,
// mode 0600, never an existing file or link: O_EXCL) and flushes it to the
// disk. The new file's path; on failure nothing is left behind.
std::expected<path, std::error_code> write_file_beside(const path& target, std::span<const std::byte> bytes) {
  if (holds_nul(target)) return no_such_file();
  auto temp = unique_name_beside(target);
  if (!temp) return temp;
  // O_EXCL fails if anything, a link included, already has the random name, rather than writing
  // into it.
  const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
  if (fd < 0) return std::unexpected(last_error());
  FileDescriptor file(fd);
  std::expected<void, std::error_code> done = write_all(file.get(), bytes);
  if (done && ::fsync(file.get()) != 0) done = std::unexpected(last_error());
  // A close error replaces `done` only when every step before it succeeded, so the first failure
  // is the one returned.
  if (const auto closed = file.close(); closed && done) done = std::unexpected(closed);
  if (!done) {
    ::unlink(temp->c_str());
    return std::unexpected(done.error());
  }
  return temp;
}

}  // namespace

std::expected<void, std::error_code> create_private_folders(const path& folder) {
  if (holds_nul(folder)) return no_such_file();
  const auto make = [&] { return ::mkdir(folder.c_str(), kPrivateFolder) == 0 ? std::error_code() : last_error(); };
  std::error_code error = make();
  if (!error) return {};
  // Only a missing parent leads to recursion. The parent_path != folder test stops at the root,
  // whose parent path is itself.
  if (error == std::errc::no_such_file_or_directory && folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_private_folders(folder.parent_path()); !parent) return parent;
    error = make();
    if (!error) return {};
  }
  // EEXIST is accepted only when path_status shows that a folder is there.
  if (error != std::errc::file_exists) return std::unexpected(error);
  auto st = path_status(folder);
  if (!st) return std::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  return {};
}

std::expected<void, std::error_code> replace_file(const path& target, std::span<const std::byte> bytes) {
  auto temp = write_file_beside(target, bytes);
  if (!temp) return std::unexpected(temp.error());
  // Within one folder, rename swaps the target in one step. If it fails, the temporary file is
  // removed so that nothing is left beside the target.
  if (::rename(temp->c_str(), target.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlink(temp->c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<bool, std::error_code> create_file_if_missing(const path& target, std::span<const std::byte> bytes) {
  auto temp = write_file_beside(target, bytes);
  if (!temp) return std::unexpected(temp.error());
  // link() never replaces nor follows what is at the new name.
  const int linked = ::link(temp->c_str(), target.c_str());
  const std::error_code error = linked == 0 ? std::error_code() : last_error();
  ::unlink(temp->c_str());
  if (!error) return true;
  if (error == std::errc::file_exists) return false;
  return std::unexpected(error);
}

}  // namespace tessarindle::platform::fs
