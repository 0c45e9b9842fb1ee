// Installs a process-wide logger that keeps its lines in memory.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log.hpp"

namespace tessarindle::test_support {

class LogCapture {
 public:
  LogCapture() {
    auto sink = std::make_unique<Sink>();
    sink_ = sink.get();
    logger_ = std::move(*log::Logger::start(std::move(sink)));
    log::install(logger_.get());
  }
  ~LogCapture() { log::install(nullptr); }

  // Every line so far, each without its time stamp and line feed.
  std::vector<std::string> lines() {
    logger_->flush();
    std::lock_guard lock(sink_->mutex);
    std::vector<std::string> out;
    for (const auto& line : sink_->lines) out.push_back(line.substr(28, line.size() - 29));
    return out;
  }

 private:
  struct Sink : log::LineSink {
    void write(std::string_view line) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  Sink* sink_;
  std::unique_ptr<log::Logger> logger_;
};

}  // namespace tessarindle::test_support
