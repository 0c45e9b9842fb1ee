// Opening, reading and writing files by path or by descriptor. Every call
// retries after EINTR and reports errno as it was; a path holding a NUL names
// no file (ENOENT), so that it is never cut short to another one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/fs/file_buffer.hpp"
#include "platform/fs/file_descriptor.hpp"

namespace tessarindle::platform::fs {

// Whether a symbolic link as the last step of a path is followed. Links
// further up the path are always followed.
enum class Links { follow, refuse };

// Opens `path` for reading, never waiting: a folder fails with EISDIR, and
// anything else that is no regular file (a FIFO, socket or device) with
// EINVAL. With Links::refuse a link in its place fails with ELOOP.
std::expected<FileDescriptor, std::error_code> open_for_reading(const std::filesystem::path& path,
                                                                Links links = Links::follow);

// Opens `path` for writing at its end, created with `mode` (less the umask)
// when missing. Links are followed.
std::expected<FileDescriptor, std::error_code> open_for_append(const std::filesystem::path& path, mode_t mode);

// The metadata of an opened file.
std::expected<struct stat, std::error_code> status(int fd);
// The metadata of what `path` names, links followed (stat, not lstat). Not
// an overload of status(): std::filesystem::status would meet it by
// argument-dependent lookup.
std::expected<struct stat, std::error_code> path_status(const std::filesystem::path& path);

// Reads from `fd` until `buffer` is full or the file ends; the number of
// bytes read.
std::expected<std::size_t, std::error_code> read_into(int fd, std::span<std::byte> buffer);

// As read_into, but at `offset`, leaving the file position alone. An offset
// the kernel cannot take is EOVERFLOW.
std::expected<std::size_t, std::error_code> read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset);

// Writes all of `bytes` at the file position.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes);

// The whole content of the file at `path` (links followed). The buffer is
// sized once from the opened file and filled by the read alone; a file that
// grew since is still read to its end. Fails with the errno of the open or of
// a read: ENOENT or ENOTDIR for a missing file, EACCES for one the user may
// not read, EISDIR for a folder.
std::expected<FileBytes, std::error_code> read_whole_file(const std::filesystem::path& path);

// Removes the file (or link) at `path`; one that is not there is no error.
// A folder is not removed (EISDIR).
std::expected<void, std::error_code> remove_file(const std::filesystem::path& path);

}  // namespace tessarindle::platform::fs
