#include "log/file_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/system/env.hpp"

namespace tessarindle::log {

namespace env = platform::env;

FileSink::~FileSink() { ::close(fd_); }

void FileSink::write_all(std::string_view lines) {
  const char* p = lines.data();
  std::size_t left = lines.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // lost without notice
    }
    if (n == 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::filesystem::path log_folder() {
  if (auto home = env::get("HOME")) {
    return std::filesystem::path(*home) / "Library" / "Logs" / "Tessarindle";
  }
  return std::filesystem::path(env::temp_dir()) / "Tessarindle";
}

std::expected<std::unique_ptr<LineSink>, std::string> open_log_file(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path file = folder / "tessarindle.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int cause = errno;
    return std::unexpected("cannot open " + file.string() + ": " + std::generic_category().message(cause));
  }
  return std::make_unique<FileSink>(fd);
}

}  // namespace tessarindle::log
