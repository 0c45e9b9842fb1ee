// An owned POSIX file descriptor.
#pragma once

#include <system_error>

namespace tessarindle::platform::zip {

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

  int get() const { return fd_; }

  // Closes now and reports a failure (for a written file, lost data).
  std::error_code close();

 private:
  int fd_ = -1;
};

// The calling thread's errno as an error code.
std::error_code last_error();

}  // namespace tessarindle::platform::zip
