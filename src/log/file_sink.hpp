// The log file: a sink that appends whole lines to an open file descriptor.
// The folder and the opening are log_folder() and open_log_file() in log.hpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "log.hpp"
#include "platform/fs/file_descriptor.hpp"

namespace tessarindle::log {

class FileSink final : public LineSink {
 public:
  // Takes the file, opened for appending.
  explicit FileSink(platform::fs::FileDescriptor file) : file_(std::move(file)) {}

  void write(std::string_view line) override { write_all(line); }
  void write_lines(std::string_view lines, std::span<const std::uint32_t>) override { write_all(lines); }

 private:
  void write_all(std::string_view lines);

  platform::fs::FileDescriptor file_;
};

}  // namespace tessarindle::log
