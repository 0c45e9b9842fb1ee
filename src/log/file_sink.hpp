// The log file: a sink that appends whole lines to an open file descriptor.
// The folder and the opening are log_folder() and open_log_file() in log.hpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "log.hpp"

namespace tessarindle::log {

class FileSink final : public LineSink {
 public:
  // Takes ownership of `fd`, opened for appending.
  explicit FileSink(int fd) : fd_(fd) {}
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void write(std::string_view line) override { write_all(line); }
  void write_lines(std::string_view lines, std::span<const std::uint32_t>) override { write_all(lines); }

 private:
  void write_all(std::string_view lines);

  int fd_;
};

}  // namespace tessarindle::log
