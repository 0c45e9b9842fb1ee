/*
 * Wraps open, fstat, stat, read, pread, write and unlink so that each retries after EINTR and
 * returns errno as an error_code. Every open goes through open_path, which refuses paths holding a
 * NUL and adds O_CLOEXEC. read_whole_file combines them: open_for_reading checks the file, status
 * gives its size, read_into fills a buffer of that size, and more reads in chunks pick up any
 * growth.
 */
#include "platform/fs/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>

namespace tessarindle::platform::fs {
namespace {

// A NUL inside native() would end the C string at c_str() early, naming a different, shorter path.
bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::unexpected<std::error_code> no_such_file() {
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

std::expected<FileDescriptor, std::error_code> open_path(const std::filesystem::path& path, int flags,
                                                         mode_t mode = 0) {
  if (holds_nul(path)) return no_such_file();
  for (;;) {
    // O_CLOEXEC keeps the descriptor from passing into a program started by exec.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

}  // namespace

std::expected<FileDescriptor, std::error_code> open_for_reading(const std::filesystem::path& path, Links links) {
  // Without waiting: a FIFO would block the open until a writer came.
  auto file = open_path(path, O_RDONLY | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0));
  if (!file) return file;
  auto info = status(file->get());
  if (!info) return std::unexpected(info.error());
  // A folder reads as EISDIR, as a read of it would; a FIFO, socket or device
  // is no file to read whole.
  if (S_ISDIR(info->st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info->st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const int flags = ::fcntl(file->get(), F_GETFL);
  // O_NONBLOCK is cleared once the file is known to be regular, so later reads block normally.
  if (flags < 0 || ::fcntl(file->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
  return file;
}

std::expected<FileDescriptor, std::error_code> open_for_append(const std::filesystem::path& path, mode_t mode) {
  return open_path(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

std::expected<struct stat, std::error_code> status(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  return st;
}

std::expected<struct stat, std::error_code> path_status(const std::filesystem::path& path) {
  if (holds_nul(path)) return no_such_file();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  return st;
}

std::expected<std::size_t, std::error_code> read_into(int fd, std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    // At end of file the count so far is returned, which may be less than the buffer's size.
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

std::expected<std::size_t, std::error_code> read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // This is checked before each pread so that offset + filled stays within off_t. With offset at
    // off_t's maximum and filled 0 the check passes, but after one byte it fails with EOVERFLOW.
    if (offset > kMaxOffset || filled > kMaxOffset - offset) {
      return std::unexpected(std::make_error_code(std::errc::value_too_large));
    }
    const ssize_t n = ::pread(fd, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    // No progress without an error: give up rather than spin.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<FileBytes, std::error_code> read_whole_file(const std::filesystem::path& path) {
  auto file = open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  auto info = status(file->get());
  if (!info) return std::unexpected(info.error());

  // A negative st_size gives an empty buffer instead of a huge cast value. The allocator leaves
  // the bytes unwritten until the read fills them.
  FileBytes bytes(info->st_size > 0 ? static_cast<std::size_t>(info->st_size) : std::size_t{0});
  auto filled = read_into(file->get(), bytes);
  if (!filled) return std::unexpected(filled.error());
  // This shrinks the buffer to what was read when the file got shorter after fstat.
  bytes.resize(*filled);

  // Reading continues past the fstat size in 16 KiB chunks until a read returns nothing, which
  // catches a file that grew.
  std::array<std::byte, 16 * 1024> more;
  for (;;) {
    auto n = read_into(file->get(), more);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    bytes.insert(bytes.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return bytes;
}

std::expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return {};  // names no file, so there is none to remove
  // ENOENT counts as success, so removing the same file twice is no error.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

}  // namespace tessarindle::platform::fs
