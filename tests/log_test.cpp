// The log: line layout, level filter, folder and file, queue.
#include "log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/system/clock.hpp"
#include "platform/system/env.hpp"
#include "temp_folder.hpp"

namespace tessarindle::log {
namespace {

namespace fs = std::filesystem;
namespace env = platform::env;
namespace clock = platform::clock;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 2024-03-05T07:08:09.012345Z
constexpr std::int64_t kTime = 1'709'622'489'012'345;
// The text format_line makes for kTime, whose value counts microseconds since the Unix epoch;
// DateAndMicroseconds checks that they agree.
constexpr std::string_view kHead = "2024-03-05T07:08:09.012345Z";

// Splits on line feeds, dropping the empty piece after a final one: "a\nb\n" gives {"a","b"},
// while "a\n\nb" keeps the empty line between them.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Reads the whole file in binary mode, so line feeds inside logged values come back unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using test_support::TempFolder;

// A sink that records every write() call, one whole line each (it keeps the
// default write_lines, which hands a batch over line by line); shared with the
// test so that it outlives the logger that owns the sink.
struct Recording {
  // Guarded by the mutex because the logger's writer thread appends while the test reads.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Joins every write in order, giving the text a file sink would have received.
  std::string contents() {
    std::lock_guard lock(mutex);
    std::string all;
    for (const auto& c : calls) all += c;
    return all;
  }
  // One element per write() call; with the default write_lines that is one line, its line feed
  // included.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

class RecordingSink : public LineSink {
 public:
  // Holds the Recording by shared pointer, so the test can read it after the logger and its sink
  // are gone.
  explicit RecordingSink(std::shared_ptr<Recording> r) : r_(std::move(r)) {}
  void write(std::string_view line) override {
    std::lock_guard lock(r_->mutex);
    r_->calls.emplace_back(line);
  }

 private:
  std::shared_ptr<Recording> r_;
};

// Logger::start returns an expected; a failure becomes an exception so each test can use the
// logger directly.
std::unique_ptr<Logger> start_recording(const std::shared_ptr<Recording>& r) {
  auto logger = Logger::start(std::make_unique<RecordingSink>(r));
  if (!logger) throw std::runtime_error(logger.error());
  return std::move(*logger);
}

// --- line layout -----------------------------------------------------------

struct LayoutCase {
  const char* what;
  Level level;
  std::string_view code;
  std::vector<Field> fields;
  // The line without its time stamp and the space after it, and without the final line feed.
  std::string expected;  // the line after "<time> "
};

// Rows have at most four fields; a longer vector would be cut to its first four by the default
// branch.
std::string format_case(const LayoutCase& c) {
  // format_line takes an initializer_list; rebuild one of the right length.
  switch (c.fields.size()) {
    case 0: return format_line(kTime, c.level, c.code, {});
    case 1: return format_line(kTime, c.level, c.code, {c.fields[0]});
    case 2: return format_line(kTime, c.level, c.code, {c.fields[0], c.fields[1]});
    case 3: return format_line(kTime, c.level, c.code, {c.fields[0], c.fields[1], c.fields[2]});
    default: return format_line(kTime, c.level, c.code, {c.fields[0], c.fields[1], c.fields[2], c.fields[3]});
  }
}

TEST(LogLayout, TableOfFieldKindsAndEscapes) {
  const std::string lf_body = "first line\nsecond line";
  const std::vector<LayoutCase> cases = {
      {"code only", Level::Info, "tessarindle_started", {}, " INFO tessarindle_started"},
      {"start event", Level::Info, "tessarindle_started", {{"version", "1.0.0"}},
       " INFO tessarindle_started version=\"1.0.0\""},
      {"signed number bare", Level::Info, "c", {{"delta", -42}}, " INFO c delta=-42"},
      {"unsigned number bare", Level::Info, "c", {{"size", std::uint64_t{18'446'744'073'709'551'615ull}}},
       " INFO c size=18446744073709551615"},
      {"int64 min", Level::Info, "c", {{"n", std::int64_t{INT64_MIN}}}, " INFO c n=-9223372036854775808"},
      {"status", Level::Warn, "upload_failed", {{"status", 503}, {"attempt", 2u}},
       " WARN upload_failed status=503 attempt=2"},
      {"error bare", Level::Warn, "c", {{"error", "connection \"reset\" by peer"}},
       " WARN c error=connection \"reset\" by peer"},
      {"body bare", Level::Warn, "c", {{"body", "{\"detail\":\"no\"}\t\\"}}, " WARN c body={\"detail\":\"no\"}\t\\"},
      {"body with line feed unchanged", Level::Warn, "c", {{"body", lf_body}},
       " WARN c body=first line\nsecond line"},
      {"second message", Level::Warn, "sign_in_failed", {{"message", "Invalid credentials"}},
       " WARN sign_in_failed Invalid credentials"},
      {"second message with fields", Level::Warn, "c",
       {{"account", "a@b.c"}, {"message", "it \"broke\""}, {"status", 401}},
       " WARN c account=\"a@b.c\" it \"broke\" status=401"},
      {"no code", Level::Info, "", {{"account", "a@b.c"}, {"restored", 1}},
       " INFO account=\"a@b.c\" restored=1"},
      {"no code, bare first field", Level::Info, "", {{"error", "x"}}, " INFO error=x"},
      {"quoted plain", Level::Info, "c", {{"filename", "report 2024.pdf"}}, " INFO c filename=\"report 2024.pdf\""},
      {"quoted empty", Level::Info, "c", {{"graph_id", ""}}, " INFO c graph_id=\"\""},
      {"quote escaped", Level::Info, "c", {{"filename", "say \"hi\""}}, " INFO c filename=\"say \\\"hi\\\"\""},
      {"backslash escaped", Level::Info, "c", {{"source", "C:\\dir\\f"}}, " INFO c source=\"C:\\\\dir\\\\f\""},
      {"tab cr lf", Level::Info, "c", {{"event", "a\tb\rc\nd"}}, " INFO c event=\"a\\tb\\rc\\nd\""},
      {"other controls", Level::Info, "c", {{"event", std::string_view("\x1b[0m\x01\x7f\0", 7)}},
       " INFO c event=\"\\u{1b}[0m\\u{1}\\u{7f}\\u{0}\""},
      {"C1 control", Level::Info, "c", {{"event", "a\xc2\x85z\xc2\x9f"}}, " INFO c event=\"a\\u{85}z\\u{9f}\""},
      {"non-control UTF-8 kept", Level::Info, "c", {{"filename", "caf\xc3\xa9 \xc2\xa0\xe2\x82\xac"}},
       " INFO c filename=\"caf\xc3\xa9 \xc2\xa0\xe2\x82\xac\""},
      {"quote and escape mixed", Level::Info, "c", {{"endpoint", "\"\\\n"}}, " INFO c endpoint=\"\\\"\\\\\\n\""},
      {"error level", Level::Error, "glib_critical", {{"domain", "Gtk"}}, "ERROR glib_critical domain=\"Gtk\""},
      {"debug text", Level::Debug, "c", {}, "DEBUG c"},
      {"trace text", Level::Trace, "c", {}, "TRACE c"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every expected line is kHead, a space, the row's text and exactly one line feed.
    EXPECT_EQ(format_case(c), std::string(kHead) + " " + c.expected + "\n");
  }
}

// The level is right-aligned in five columns after the time's space, so INFO and WARN get two
// spaces before them and ERROR one, and all lines line up.
TEST(LogLayout, LevelAlignment) {
  const std::string info = format_line(kTime, Level::Info, "x", {});
  const std::string warn = format_line(kTime, Level::Warn, "x", {});
  const std::string error = format_line(kTime, Level::Error, "x", {});
  EXPECT_EQ(info, std::string(kHead) + "  INFO x\n");
  EXPECT_EQ(warn, std::string(kHead) + "  WARN x\n");
  EXPECT_EQ(error, std::string(kHead) + " ERROR x\n");
  // Equal lengths show that the padding makes up the one letter that INFO lacks against ERROR.
  EXPECT_EQ(info.size(), error.size());
}

TEST(LogLayout, EndsWithOneLineFeed) {
  const std::string line = format_line(kTime, Level::Info, "x", {{"a", "b"}});
  EXPECT_THAT(line, EndsWith("\"b\"\n"));
  // The only line feed is the last byte.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(LogLayout, DateAndMicroseconds) {
  // Rows cover zero, single microseconds, the roll into the next second, a century leap day, the
  // seconds count just past the signed 32-bit limit and the largest four-digit year; kTime + 1
  // reuses the cached date part within one second, and the rows after it move back within the same
  // second and then to the start of the day, so a stale cache would show.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00.000000Z"},
      {1, "1970-01-01T00:00:00.000001Z"},
      {999'999, "1970-01-01T00:00:00.999999Z"},
      {1'000'000, "1970-01-01T00:00:01.000000Z"},
      {946'684'799'999'999, "1999-12-31T23:59:59.999999Z"},
      {946'684'800'000'000, "2000-01-01T00:00:00.000000Z"},
      {951'868'799'000'010, "2000-02-29T23:59:59.000010Z"},
      {951'868'800'000'000, "2000-03-01T00:00:00.000000Z"},
      {kTime, std::string(kHead)},
      {kTime + 1, "2024-03-05T07:08:09.012346Z"},  // same second: the cached date part
      {kTime - 12'345, "2024-03-05T07:08:09.000000Z"},
      {1'709'596'800'000'000, "2024-03-05T00:00:00.000000Z"},  // going back a few hours
      {2'147'483'648'000'500, "2038-01-19T03:14:08.000500Z"},
      {253'402'300'799'999'999, "9999-12-31T23:59:59.999999Z"},
  };
  for (const auto& [micros, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(format_line(micros, Level::Info, "x", {}), text + "  INFO x\n");
  }
}

TEST(LogLayout, EventTakesItsTimeFromTheClock) {
  // A fixed clock, so the logged line can be compared whole.
  clock::Override fixed([] { return clock::TimePoint(std::chrono::microseconds(kTime)); });
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  logger->event(Level::Info, "tessarindle_started", {{"version", "1.0.0"}});
  logger->flush();
  // The event path formats exactly as format_line does, with the clock's time as its stamp.
  EXPECT_EQ(r->contents(), std::string(kHead) + "  INFO tessarindle_started version=\"1.0.0\"\n");
}

// --- level filter ----------------------------------------------------------

TEST(LogFilter, DebugAndTraceAreNotWritten) {
  // Debug and Trace are discarded; the other three levels are written in the order they were
  // logged.
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  logger->event(Level::Debug, "debug_event", {});
  logger->event(Level::Trace, "trace_event", {});
  logger->event(Level::Warn, "platform_warning", {{"source", "curl"}});
  logger->event(Level::Info, "info_event", {});
  logger->event(Level::Error, "error_event", {});
  logger->flush();
  const auto lines = split_lines(r->contents());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], EndsWith("  WARN platform_warning source=\"curl\""));
  EXPECT_THAT(lines[1], EndsWith("  INFO info_event"));
  EXPECT_THAT(lines[2], EndsWith(" ERROR error_event"));
}

TEST(LogFilter, ProcessWideFunctions) {
  // Counts clock reads, to show that an event filtered out by level is dropped before its time is
  // even taken.
  int clock_reads = 0;
  clock::Override counting([&] {
    ++clock_reads;
    return clock::TimePoint(std::chrono::microseconds(kTime));
  });
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);

  // The process-wide functions do nothing while no logger is installed.
  info("before_install");  // nothing installed: nothing happens
  install(logger.get());
  logger->event(Level::Debug, "debug_event", {{"n", 1}});
  EXPECT_EQ(clock_reads, 0) << "a DEBUG event is discarded before it is formatted";
  info("info_event", {{"n", 1}});
  warn("warn_event");
  error("error_event", {{"error", "boom"}});
  // Three events written and three clock reads: each event that passes the filter reads the clock
  // once.
  EXPECT_EQ(clock_reads, 3);
  install(nullptr);
  // After install(nullptr) the functions are silent again; the logger itself keeps working.
  info("after_uninstall");
  logger->flush();

  const std::string k(kHead);
  EXPECT_EQ(r->contents(), k + "  INFO info_event n=1\n" + k + "  WARN warn_event\n" + k + " ERROR error_event error=boom\n");
}

// --- folder and file -------------------------------------------------------

TEST(LogFolder, HomeSet) {
  // With HOME set the folder is Library/Logs/Tessarindle under it, and TMPDIR is ignored.
  env::Override e({{"HOME", "/home/someone"}, {"TMPDIR", "/var/elsewhere"}});
  EXPECT_EQ(log_folder(), fs::path("/home/someone/Library/Logs/Tessarindle"));
}

TEST(LogFolder, HomeEmptyIsRelative) {
  // An empty HOME is used as it is, giving a relative path, not the temporary folder.
  env::Override e({{"HOME", ""}, {"TMPDIR", "/var/elsewhere"}});
  const fs::path folder = log_folder();
  EXPECT_EQ(folder, fs::path("Library/Logs/Tessarindle"));
  EXPECT_TRUE(folder.is_relative());
}

TEST(LogFolder, HomeUnsetUsesTemporaryFolder) {
  {
    // Only an unset HOME falls back to TMPDIR, and to /tmp when TMPDIR is unset too.
    env::Override e({{"HOME", std::nullopt}, {"TMPDIR", "/var/elsewhere"}});
    EXPECT_EQ(log_folder(), fs::path("/var/elsewhere/Tessarindle"));
  }
  {
    env::Override e({{"HOME", std::nullopt}, {"TMPDIR", std::nullopt}});
    EXPECT_EQ(log_folder(), fs::path("/tmp/Tessarindle"));
  }
}

TEST(LogFile, CreatesFolderParentsAndFile) {
  TempFolder tmp;
  // None of the levels below the temporary folder exist yet, so opening must create them.
  const fs::path folder = tmp.path() / "home" / "Library" / "Logs" / "Tessarindle";
  auto sink = open_log_file(folder);
  ASSERT_TRUE(sink.has_value()) << sink.error();
  (*sink)->write("one\n");
  // Resetting the pointer destroys the sink, so its bytes are in the file before the file is read.
  sink->reset();

  const fs::path file = folder / "tessarindle.log";
  EXPECT_EQ(read_file(file), "one\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The umask can only be read by setting it, so it is set to zero and restored at once; the
  // file's mode must be 0600 less the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~mask);
  // The three innermost folders made for the log must be exactly rwx for the owner only.
  for (const fs::path& made : {folder, folder.parent_path(), folder.parent_path().parent_path()}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
}

TEST(LogFile, OpenedCloseOnExec) {
  TempFolder tmp;
  auto sink = open_log_file(tmp.path());
  ASSERT_TRUE(sink.has_value()) << sink.error();
  // canonical resolves the temporary path, so it compares equal to the targets of the
  // /proc/self/fd links.
  const fs::path file = fs::canonical(tmp.path() / "tessarindle.log");
  int found = 0;
  // Scans the process's open descriptors for those pointing at the log file; exactly one must, and
  // it must be close-on-exec and opened for appending.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) != file) continue;
    const int fd = std::stoi(entry.path().filename().string());
    ++found;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_APPEND, 0);
  }
  EXPECT_EQ(found, 1);
}

TEST(LogFile, AppendsToExistingFile) {
  TempFolder tmp;
  const fs::path file = tmp.path() / "tessarindle.log";
  {
    std::ofstream out(file, std::ios::binary);
    // An existing file with a line and a bare extra line, to show the new lines are appended
    // rather than overwriting it.
    out << "2020-01-01T00:00:00.000000Z  INFO tessarindle_started version=\"1.0.0\"\nold line\n";
  }
  {
    clock::Override fixed([] { return clock::TimePoint(std::chrono::microseconds(kTime)); });
    auto sink = open_log_file(tmp.path());
    ASSERT_TRUE(sink.has_value()) << sink.error();
    auto logger = Logger::start(std::move(*sink));
    ASSERT_TRUE(logger.has_value()) << logger.error();
    (*logger)->event(Level::Info, "tessarindle_started", {{"version", "1.0.0"}});
    (*logger)->event(Level::Warn, "second", {{"body", "a\nb"}});
  }  // the destructor drains the queue
  const std::string k(kHead);
  // The old bytes are kept and the new lines follow, the body's line feed written unescaped.
  EXPECT_EQ(read_file(file),
            "2020-01-01T00:00:00.000000Z  INFO tessarindle_started version=\"1.0.0\"\nold line\n" + k +
                "  INFO tessarindle_started version=\"1.0.0\"\n" + k + "  WARN second body=a\nb\n");
}

TEST(LogFile, ManyLinesFromThreadsReachTheFileWhole) {
  TempFolder tmp;
  std::string expected_tail;
  {
    auto sink = open_log_file(tmp.path());
    ASSERT_TRUE(sink.has_value()) << sink.error();
    auto logger = Logger::start(std::move(*sink));
    ASSERT_TRUE(logger.has_value()) << logger.error();
    std::vector<std::jthread> threads;
    // Three threads log 5,000 events each through one logger and one file sink.
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 5'000; ++i) {
          (*logger)->event(Level::Warn, "answer", {{"t", t}, {"n", i}, {"body", "a\nb"}});
        }
      });
    }
    // Clearing the jthreads joins them, so every event is queued before flush.
    threads.clear();
    (*logger)->flush();
  }
  const std::string text = read_file(tmp.path() / "tessarindle.log");
  // Every event is two physical lines: "... body=a" and "b".
  const auto lines = split_lines(text);
  // 3 threads × 5,000 events × 2 physical lines gives 30,000.
  ASSERT_EQ(lines.size(), 30'000u);
  std::vector<int> next(3, 0);
  // Steps two lines at a time; per thread, n must rise by one each time, so lines are whole, none
  // lost and each thread's order kept.
  for (std::size_t k = 0; k < lines.size(); k += 2) {
    ASSERT_EQ(lines[k + 1], "b");
    const auto& line = lines[k];
    ASSERT_THAT(line, EndsWith(" body=a"));
    const int t = std::stoi(line.substr(line.find(" t=") + 3));
    const int n = std::stoi(line.substr(line.find(" n=") + 3));
    ASSERT_EQ(n, next[static_cast<std::size_t>(t)]++);
  }
}

TEST(LogFile, FailsWhenARegularFileStandsForTheFolder) {
  TempFolder tmp;
  const fs::path blocker = tmp.path() / "Tessarindle";
  { std::ofstream(blocker) << "not a folder"; }
  // A regular file stands where the folder should be, so the log file cannot be opened below it.
  auto sink = open_log_file(blocker);
  ASSERT_FALSE(sink.has_value());
  // The error names the file and the system's reason, and the file in the way is left unchanged.
  EXPECT_EQ(sink.error(), "cannot open " + (blocker / "tessarindle.log").string() + ": Not a directory");
  EXPECT_EQ(read_file(blocker), "not a folder");

  // A path one level further down fails the same way instead of creating anything.
  auto deeper = open_log_file(blocker / "Logs");
  ASSERT_FALSE(deeper.has_value());
  EXPECT_THAT(deeper.error(), StartsWith("cannot open " + (blocker / "Logs" / "tessarindle.log").string()));
  EXPECT_THAT(deeper.error(), HasSubstr("Not a directory"));
}

// --- queue and writer --------------------------------------------------------

TEST(LogQueue, FlushWithNothingQueuedReturns) {
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  // Flushing an empty queue must return rather than wait for a write that never comes.
  logger->flush();
  EXPECT_EQ(r->contents(), "");
}

TEST(LogQueue, DestructorDrainsEverything) {
  auto r = std::make_shared<Recording>();
  {
    // No flush: destroying the logger alone must write all 10,000 lines, in order.
    auto logger = start_recording(r);
    for (int i = 0; i < 10'000; ++i) logger->event(Level::Info, "line", {{"n", i}});
  }
  const auto lines = split_lines(r->contents());
  ASSERT_EQ(lines.size(), 10'000u);
  for (int i = 0; i < 10'000; ++i) ASSERT_THAT(lines[i], EndsWith(" line n=" + std::to_string(i)));
}

TEST(LogQueue, LongLineArrivesWhole) {
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  // A body of 300,000 bytes, to show a long line is neither cut nor split over several writes.
  const std::string big(300'000, 'x');
  logger->event(Level::Info, "before", {});
  logger->event(Level::Warn, "big", {{"body", big}});
  logger->event(Level::Info, "after", {});
  logger->flush();
  // lines() returns write calls rather than split text, so three elements show one call per event.
  const auto lines = r->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], EndsWith(" before\n"));
  EXPECT_THAT(lines[1], EndsWith(" big body=" + big + "\n"));
  EXPECT_THAT(lines[2], EndsWith(" after\n"));
}

TEST(LogQueue, EachWriteIsOneWholeLineEvenWithLineFeedsInside) {
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  for (int i = 0; i < 100; ++i) {
    // The body ends with a line feed of its own, so each event's line ends in two; it must still
    // arrive in one write.
    logger->event(Level::Warn, "answer", {{"status", 500}, {"body", "line one\nline two\n"}});
    logger->event(Level::Info, "plain", {{"n", i}});
  }
  logger->flush();
  const auto lines = r->lines();
  ASSERT_EQ(lines.size(), 200u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_THAT(lines[2 * static_cast<std::size_t>(i)], EndsWith("  WARN answer status=500 body=line one\nline two\n\n"));
    EXPECT_THAT(lines[2 * static_cast<std::size_t>(i) + 1], EndsWith("  INFO plain n=" + std::to_string(i) + "\n"));
  }
}

// 4 threads × 20,000 events each; only the order within each thread is promised.
TEST(LogQueue, ThreadsKeepTheirOrder) {
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20'000;
  {
    // The jthreads join at the end of this scope, before flush.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) logger->event(Level::Info, "line", {{"t", t}, {"n", i}});
      });
    }
  }
  logger->flush();
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : split_lines(r->contents())) {
    const auto t_at = line.find(" t=");
    const auto n_at = line.find(" n=");
    ASSERT_NE(t_at, std::string::npos) << line;
    ASSERT_NE(n_at, std::string::npos) << line;
    const int t = std::stoi(line.substr(t_at + 3));
    const int n = std::stoi(line.substr(n_at + 3));
    // Each thread's n must count up from zero with no gap and no repeat.
    ASSERT_EQ(n, next[t]) << "thread " << t;
    ++next[t];
  }
  // Every thread's full count arrived.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
}

// 20 rounds of 100 events from threads that end straight away: all 2,000 lines must arrive in
// round order, so lines of a thread that has ended are neither lost nor reordered.
TEST(LogQueue, LinesOfAThreadThatEndedAreWritten) {
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  for (int round = 0; round < 20; ++round) {
    std::thread([&] {
      for (int i = 0; i < 100; ++i) logger->event(Level::Info, "line", {{"round", round}, {"n", i}});
    }).join();
  }
  logger->flush();
  const auto lines = split_lines(r->contents());
  ASSERT_EQ(lines.size(), 2'000u);
  for (int k = 0; k < 2'000; ++k) {
    ASSERT_THAT(lines[static_cast<std::size_t>(k)],
                EndsWith(" line round=" + std::to_string(k / 100) + " n=" + std::to_string(k % 100)));
  }
}

// One thread alternating between two loggers: each logger gets exactly its own 300 lines, in
// order.
TEST(LogQueue, OneThreadAlternatingBetweenTwoLoggers) {
  auto ra = std::make_shared<Recording>();
  auto rb = std::make_shared<Recording>();
  auto a = start_recording(ra);
  auto b = start_recording(rb);
  for (int i = 0; i < 300; ++i) {
    a->event(Level::Info, "a", {{"n", i}});
    b->event(Level::Info, "b", {{"n", i}});
  }
  a->flush();
  b->flush();
  const auto la = split_lines(ra->contents());
  const auto lb = split_lines(rb->contents());
  ASSERT_EQ(la.size(), 300u);
  ASSERT_EQ(lb.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    ASSERT_THAT(la[static_cast<std::size_t>(i)], EndsWith(" a n=" + std::to_string(i)));
    ASSERT_THAT(lb[static_cast<std::size_t>(i)], EndsWith(" b n=" + std::to_string(i)));
  }
}

// Logs from its destructor, which runs at thread exit after the logger's own
// per-thread state is gone (thread-locals end in reverse order of creation).
struct LogsWhenThreadEnds {
  // Stays null until the thread sets it, so the destructor logs only on a thread that set it.
  Logger* logger = nullptr;
  ~LogsWhenThreadEnds() {
    if (logger) logger->event(Level::Warn, "late", {{"from", "thread-local destructor"}});
  }
};

TEST(LogQueue, LoggingFromALateThreadLocalDestructor) {
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  std::thread([&] {
    thread_local LogsWhenThreadEnds late;  // created before the logger's state
    late.logger = logger.get();
    logger->event(Level::Info, "early", {});
  }).join();
  logger->flush();
  const auto lines = split_lines(r->contents());
  // The late event, logged after the logger's per-thread state has ended, is still written, after
  // the early one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], EndsWith("  INFO early"));
  EXPECT_THAT(lines[1], EndsWith("  WARN late from=\"thread-local destructor\""));
}

TEST(LogQueue, StartNeedsASink) {
  // Starting without a sink is refused with an error rather than making a logger.
  auto logger = Logger::start(nullptr);
  ASSERT_FALSE(logger.has_value());
}

// More logging threads than cores: threads are preempted in the middle of an
// event, the writer runs in between, and still no line is lost while the
// queue is far from full (80,000 lines for a bound of 128,000).
TEST(LogQueue, NoLineLostWhenThreadsOutnumberCores) {
  auto r = std::make_shared<Recording>();
  auto logger = start_recording(r);
  // Four threads per core and at least eight; for example 4 cores give 16 threads of 5,000 events
  // each.
  const int threads_n = 4 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  const int per_thread = 80'000 / threads_n;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < threads_n; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < per_thread; ++i) logger->event(Level::Info, "line", {{"t", t}, {"n", i}});
      });
    }
  }
  logger->flush();
  std::vector<int> next(static_cast<std::size_t>(threads_n), 0);
  // Each element is one write call, a whole line; stoi stops at the first character that is not a
  // digit.
  for (const std::string& line : r->lines()) {
    const int t = std::stoi(line.substr(line.find(" t=") + 3));
    const int n = std::stoi(line.substr(line.find(" n=") + 3));
    ASSERT_EQ(n, next[static_cast<std::size_t>(t)]++) << "thread " << t;
  }
  for (int t = 0; t < threads_n; ++t) EXPECT_EQ(next[static_cast<std::size_t>(t)], per_thread) << "thread " << t;
}

// Blocks inside every write until released; takes batches whole.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  // Set once the writer is inside the sink, so the test knows the writer is held.
  bool entered = false;
  // Until set, every write waits inside pass().
  bool released = false;
  std::string text;
  // Counts of the two kinds of call, so a test can tell single lines from batches.
  std::size_t single_writes = 0;
  std::size_t batch_writes = 0;
};

class GatedSink : public LineSink {
 public:
  explicit GatedSink(std::shared_ptr<Gate> g) : g_(std::move(g)) {}
  void write(std::string_view line) override {
    std::unique_lock lock = pass();
    g_->text.append(line);
    ++g_->single_writes;
  }
  // A batch is the lines' bytes back to back with their lengths; the lengths must add up to the
  // bytes given.
  void write_lines(std::string_view lines, std::span<const std::uint32_t> lengths) override {
    std::size_t total = 0;
    for (const std::uint32_t len : lengths) total += len;
    std::unique_lock lock = pass();
    EXPECT_EQ(total, lines.size());
    g_->text.append(lines);
    ++g_->batch_writes;
  }

 private:
  // Announces entry, then waits for release, and hands back the held lock so the append that
  // follows happens under it.
  std::unique_lock<std::mutex> pass() {
    std::unique_lock lock(g_->mutex);
    g_->entered = true;
    g_->cv.notify_all();
    g_->cv.wait(lock, [&] { return g_->released; });
    return lock;
  }
  std::shared_ptr<Gate> g_;
};

TEST(LogQueue, FullQueueDropsTheNewLineWithoutBlocking) {
  auto gate = std::make_shared<Gate>();
  auto started = Logger::start(std::make_unique<GatedSink>(gate));
  ASSERT_TRUE(started.has_value()) << started.error();
  std::unique_ptr<Logger> logger = std::move(*started);

  // Line 0 is taken by the writer, which then blocks inside write: the queue
  // is empty again and exactly kQueueCapacity further lines fit.
  logger->event(Level::Info, "line", {{"n", 0}});
  {
    std::unique_lock lock(gate->mutex);
    gate->cv.wait(lock, [&] { return gate->entered; });
  }

  constexpr int kExtra = 1'000;
  constexpr int kCapacity = static_cast<int>(Logger::kQueueCapacity);
  // kCapacity lines fill the queue; the 1,000 after them do not fit and must be dropped at once
  // rather than waited for.
  for (int i = 1; i <= kCapacity + kExtra; ++i) logger->event(Level::Info, "line", {{"n", i}});
  // Reaching this point is the assertion: the caller never waited for the
  // writer, which is still held inside its first write.
  {
    std::lock_guard lock(gate->mutex);
    // Nothing has been written yet, since the writer is still held in its first call.
    EXPECT_TRUE(gate->text.empty());
    gate->released = true;
  }
  gate->cv.notify_all();
  logger->flush();

  // After the overflow the logger still accepts and writes new lines.
  logger->event(Level::Info, "after_release", {});
  logger->flush();

  std::string text;
  {
    std::lock_guard lock(gate->mutex);
    text = gate->text;
  }
  const auto lines = split_lines(text);
  ASSERT_EQ(lines.size(), Logger::kQueueCapacity + 2);
  // The lines kept are 0 to kCapacity in order, so it is the newest lines that were dropped.
  for (int i = 0; i <= kCapacity; ++i) {
    ASSERT_THAT(lines[static_cast<std::size_t>(i)], EndsWith("  INFO line n=" + std::to_string(i)));
  }
  EXPECT_THAT(lines.back(), EndsWith("  INFO after_release"));
}

TEST(LogQueue, WriterTakesWaitingLinesAsOneBatch) {
  auto gate = std::make_shared<Gate>();
  auto started = Logger::start(std::make_unique<GatedSink>(gate));
  ASSERT_TRUE(started.has_value()) << started.error();
  std::unique_ptr<Logger> logger = std::move(*started);
  logger->event(Level::Info, "line", {{"n", 0}});
  {
    std::unique_lock lock(gate->mutex);
    gate->cv.wait(lock, [&] { return gate->entered; });
  }
  // These 1,000 lines wait in the queue while the writer is held.
  for (int i = 1; i <= 1'000; ++i) logger->event(Level::Info, "line", {{"n", i}});
  {
    std::lock_guard lock(gate->mutex);
    gate->released = true;
  }
  gate->cv.notify_all();
  logger->flush();
  std::lock_guard lock(gate->mutex);
  const auto lines = split_lines(gate->text);
  ASSERT_EQ(lines.size(), 1'001u);
  for (int i = 0; i <= 1'000; ++i) ASSERT_THAT(lines[static_cast<std::size_t>(i)], EndsWith(" line n=" + std::to_string(i)));
  // Line 0 alone, then the 1,000 lines that waited meanwhile (about 50 KB)
  // in one batch, two at most.
  EXPECT_EQ(gate->single_writes, 1u);
  // At least one batch, so the waiting lines were not written one call at a time.
  EXPECT_GE(gate->batch_writes, 1u);
  EXPECT_LE(gate->batch_writes, 2u);
}

}  // namespace
}  // namespace tessarindle::log
