// The public side of the log: the logger's front (level filter, the calling
// thread's queue and line buffer) and the process-wide functions. The line
// layout, the file sink, the per-thread queue and the writer are under log/.
#include "log.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "log/line_format.hpp"
#include "log/thread_queue.hpp"
#include "log/writer.hpp"
#include "platform/system/clock.hpp"

namespace tessarindle::log {
namespace {

namespace clock = platform::clock;

std::atomic<Logger*> g_logger{nullptr};
std::atomic<std::uint64_t> g_next_logger_id{1};

// The calling thread's queue and line buffer. One logger at a time: logging
// through another logger gives up the queue and registers a new one.
struct LocalState {
  std::uint64_t logger_id = 0;
  std::shared_ptr<ThreadQueue> queue;
  std::string line;
  LocalState() { line.reserve(512); }
  ~LocalState() {
    if (queue) queue->abandoned.store(true, std::memory_order_release);
    gone = true;
  }
  static thread_local bool gone;  // set once the thread's LocalState is destroyed
};
thread_local bool LocalState::gone = false;
thread_local LocalState t_local;

}  // namespace

struct Logger::Impl {
  explicit Impl(std::unique_ptr<LineSink> sink) : writer(std::move(sink)) {}
  const std::uint64_t id = g_next_logger_id.fetch_add(1, std::memory_order_relaxed);
  Writer writer;
};

void LineSink::write_lines(std::string_view lines, std::span<const std::uint32_t> lengths) {
  std::size_t at = 0;
  for (const std::uint32_t len : lengths) {
    write(lines.substr(at, len));
    at += len;
  }
}

Logger::Logger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Logger>, std::string> Logger::start(std::unique_ptr<LineSink> sink) {
  if (!sink) return std::unexpected(std::string("the log writer has no sink"));
  auto impl = std::make_unique<Impl>(std::move(sink));
  if (auto started = impl->writer.start(); !started) return std::unexpected(std::move(started.error()));
  return std::unique_ptr<Logger>(new Logger(std::move(impl)));
}

// The writer drains the queue and stops in its destructor.
Logger::~Logger() = default;

void Logger::event(Level level, std::string_view code, std::initializer_list<Field> fields) {
  if (level < Level::Info) return;  // the process-wide filter: INFO, WARN, ERROR
  try {
    Writer& writer = impl_->writer;
    if (LocalState::gone) {
      // Logging from a thread-local destructor after ours ran: a one-off queue.
      std::string line;
      append_line(line, clock::unix_micros(), level, code, fields);
      auto q = writer.register_thread();
      writer.push(*q, line);
      q->abandoned.store(true, std::memory_order_release);
      return;
    }
    LocalState& local = t_local;
    local.line.clear();
    append_line(local.line, clock::unix_micros(), level, code, fields);
    if (local.logger_id != impl_->id) {
      if (local.queue) local.queue->abandoned.store(true, std::memory_order_release);
      local.queue = writer.register_thread();
      local.logger_id = impl_->id;
    }
    writer.push(*local.queue, local.line);
    if (local.line.capacity() > 64 * 1024) {
      std::string().swap(local.line);
      local.line.reserve(512);
    }
  } catch (...) {
    // Out of memory: the line is lost; logging never fails towards the caller.
  }
}

void Logger::flush() { impl_->writer.flush(); }

void install(Logger* logger) { g_logger.store(logger, std::memory_order_release); }

void info(std::string_view code, std::initializer_list<Field> fields) {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->event(Level::Info, code, fields);
}

void warn(std::string_view code, std::initializer_list<Field> fields) {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->event(Level::Warn, code, fields);
}

void error(std::string_view code, std::initializer_list<Field> fields) {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->event(Level::Error, code, fields);
}

}  // namespace tessarindle::log
