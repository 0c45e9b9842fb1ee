// The program's log: one file, fed through a bounded queue by one writer thread.
//
// An event is a level, a message code and named fields. Numbers are written
// bare; the fields "error" and "body" are written as their bare text; a field
// named "message" is written as its bare text without name or "="; any other
// text field is quoted with backslash escapes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tessarindle::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
  Field(std::string_view name, std::string_view text) : name(name), value(text) {}
  Field(std::string_view name, const std::string& text) : name(name), value(std::string_view(text)) {}
  Field(std::string_view name, const char* text) : name(name), value(std::string_view(text)) {}
  // One constructor per standard integer type: std::int64_t and std::uint64_t
  // are aliases of one of these, so naming them as well would redeclare it.
  Field(std::string_view name, int number) : name(name), value(static_cast<std::int64_t>(number)) {}
  Field(std::string_view name, long number) : name(name), value(static_cast<std::int64_t>(number)) {}
  Field(std::string_view name, long long number) : name(name), value(static_cast<std::int64_t>(number)) {}
  Field(std::string_view name, unsigned number) : name(name), value(static_cast<std::uint64_t>(number)) {}
  Field(std::string_view name, unsigned long number) : name(name), value(static_cast<std::uint64_t>(number)) {}
  Field(std::string_view name, unsigned long long number)
      : name(name), value(static_cast<std::uint64_t>(number)) {}
  // Not numbers of the log: a bool or a char would print as digits.
  Field(std::string_view name, bool) = delete;
  Field(std::string_view name, char) = delete;

  std::string_view name;
  std::variant<std::string_view, std::int64_t, std::uint64_t> value;
};

// Where finished lines go; the writer thread is its only caller.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // One whole line, line feed included. A failure is ignored.
  virtual void write(std::string_view line) = 0;
  // Several whole lines in queue order, back to back in `lines`; `lengths`
  // gives each one's size (a body may hold line feeds, so they cannot be
  // split by them). The default passes them to write() one by one; the file
  // sink takes them with a single write(2). A failure is ignored.
  virtual void write_lines(std::string_view lines, std::span<const std::uint32_t> lengths);
};

// The queue and the writer thread in front of a sink.
class Logger {
 public:
  static constexpr std::size_t kQueueCapacity = 128'000;

  // Starts the writer thread; fails with a description when it cannot.
  static std::expected<std::unique_ptr<Logger>, std::string> start(std::unique_ptr<LineSink> sink);

  // Writes every queued line, then stops the writer.
  ~Logger();

  // Formats the event on the calling thread and queues it; drops it when the
  // queue is full. Never blocks on the writer and never fails.
  void event(Level level, std::string_view code, std::initializer_list<Field> fields);

  // Blocks until every line queued so far has been handed to the sink (tests).
  void flush();

 private:
  struct Impl;
  explicit Logger(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One formatted line (line feed included), for `unix_micros` given as
// microseconds since 1970. Formats every level (the filter is in Logger). An
// empty code starts the line with its first field.
std::string format_line(std::int64_t unix_micros, Level level, std::string_view code,
                        std::initializer_list<Field> fields);

// The log folder: $HOME/Library/Logs/Tessarindle when HOME is set (even
// empty), else <temp>/Tessarindle.
std::filesystem::path log_folder();

// Creates the folder and its missing parents (a failure is ignored), then opens
// <folder>/tessarindle.log for appending, creating it when missing and never
// truncating it. Fails with "cannot open <path>: <cause>".
std::expected<std::unique_ptr<LineSink>, std::string> open_log_file(const std::filesystem::path& folder);

// The process-wide logger that the functions below write to; nullptr turns
// logging off. The caller keeps ownership and must keep the logger alive for as
// long as any thread may still log through it.
void install(Logger* logger);

void info(std::string_view code, std::initializer_list<Field> fields = {});
void warn(std::string_view code, std::initializer_list<Field> fields = {});
void error(std::string_view code, std::initializer_list<Field> fields = {});

}  // namespace tessarindle::log
