#include "platform/fs/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace tessarindle::platform::fs {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { close(); }

std::error_code FileDescriptor::close() {
  if (fd_ < 0) return {};
  // Linux releases the descriptor even when close fails, so it is never retried.
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0 ? std::error_code() : last_error();
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace tessarindle::platform::fs
