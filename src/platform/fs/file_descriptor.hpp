// An owned POSIX file descriptor, and errno as an error code: the two things
// every file operation of the program is built on.
#pragma once

#include <system_error>

namespace tessarindle::platform::fs {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Closes without a report; call close() where a failed close matters.
  ~FileDescriptor();

  // The descriptor, -1 when none is held. It stays owned by this object.
  int get() const { return fd_; }

  // Closes now and reports a failure (for a written file, lost data).
  std::error_code close();

 private:
  int fd_ = -1;
};

// The calling thread's errno as an error code (generic category), so that it
// compares equal to std::errc values.
std::error_code last_error();

}  // namespace tessarindle::platform::fs
