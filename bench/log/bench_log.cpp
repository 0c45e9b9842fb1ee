// Benchmark of the log against spdlog's asynchronous logger.
//
// 1,000,000 events from 4 threads (250,000 each) into a real file in a fresh
// temporary folder, with a realistic event: a code, a quoted text field, a
// number field and a bare error field. Measured per logger:
//   - caller-side time of each call (steady_clock around the call, collected
//     per thread, then merged): median and 99th percentile;
//   - lines written per second: lines in the file / time from the start until
//     everything logged has reached the file (flush() for ours; spdlog's flush
//     message followed by joining its thread pool for spdlog);
//   - the lines actually written: both queues hold 128,000 lines and never
//     block the caller, so a burst faster than the disk loses lines. Ours
//     drops the new line; spdlog 1.10's only non-blocking policy,
//     overrun_oldest, drops the oldest queued line instead.
//
// Usage: bench_log [rounds]   (default 3; each round runs ours, then spdlog)
#include <stdlib.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "log.hpp"
#include "platform/system/env.hpp"

namespace {

namespace fs = std::filesystem;
namespace tlog = tessarindle::log;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr int kPerThread = 250'000;
constexpr std::size_t kQueue = tlog::Logger::kQueueCapacity;

constexpr const char* kFilename = "Quarterly report 2024.pdf";
constexpr const char* kError = "connection reset by peer (os error 104)";

struct Result {
  std::string sample;  // the file's first line
  double median_ns = 0;
  double p99_ns = 0;
  std::uint64_t lines = 0;
  double seconds = 0;
  double lines_per_second() const { return seconds > 0 ? static_cast<double>(lines) / seconds : 0; }
};

std::string first_line(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
}

std::uint64_t count_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 20);
  std::uint64_t n = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    n += static_cast<std::uint64_t>(std::count(buf.data(), buf.data() + in.gcount(), '\n'));
  }
  return n;
}

// Runs `one_call(thread, i)` kThreads x kPerThread times, timing each call;
// `finish` runs after the threads end and must return once every line is in
// the file. Fills the caller-side statistics and the total time.
Result drive(const std::function<void(int, int)>& one_call, const std::function<void()>& finish) {
  std::vector<std::vector<std::uint32_t>> per_thread(kThreads, std::vector<std::uint32_t>(kPerThread));
  std::barrier start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto& samples = per_thread[static_cast<std::size_t>(t)];
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) {
        const auto before = Clock::now();
        one_call(t, i);
        const auto after = Clock::now();
        samples[static_cast<std::size_t>(i)] =
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count());
      }
    });
  }
  start.arrive_and_wait();
  const auto began = Clock::now();
  for (auto& th : threads) th.join();
  finish();
  const auto ended = Clock::now();

  std::vector<std::uint32_t> all;
  all.reserve(static_cast<std::size_t>(kThreads) * kPerThread);
  for (const auto& s : per_thread) all.insert(all.end(), s.begin(), s.end());
  auto at = [&](double q) {
    const auto k = static_cast<std::size_t>(q * static_cast<double>(all.size() - 1));
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
    return static_cast<double>(all[k]);
  };
  Result r;
  r.median_ns = at(0.50);
  r.p99_ns = at(0.99);
  r.seconds = std::chrono::duration<double>(ended - began).count();
  return r;
}

Result run_ours(const fs::path& folder) {
  auto sink = tlog::open_log_file(folder);
  if (!sink) {
    std::fprintf(stderr, "bench_log: %s\n", sink.error().c_str());
    std::exit(1);
  }
  auto logger = tlog::Logger::start(std::move(*sink));
  if (!logger) {
    std::fprintf(stderr, "bench_log: %s\n", logger.error().c_str());
    std::exit(1);
  }
  tlog::install(logger->get());
  Result r = drive(
      [](int, int i) {
        tlog::warn("upload_failed", {{"filename", kFilename}, {"attempt", i}, {"error", kError}});
      },
      [&] { (*logger)->flush(); });
  tlog::install(nullptr);
  logger->reset();
  r.lines = count_lines(folder / "tessarindle.log");
  r.sample = first_line(folder / "tessarindle.log");
  return r;
}

// spdlog's level names are compiled into the library ("warning"); this flag
// writes ours, right-aligned in five characters.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "ERROR", "  OFF"};
    const auto name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

Result run_spdlog(const fs::path& folder) {
  const fs::path file = folder / "spdlog.log";
  auto pool = std::make_shared<spdlog::details::thread_pool>(kQueue, 1);
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string());
  auto logger = std::make_shared<spdlog::async_logger>("bench", std::move(sink), pool,
                                                       spdlog::async_overflow_policy::overrun_oldest);
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %v");
  logger->set_formatter(std::move(formatter));
  logger->set_level(spdlog::level::info);

  Result r = drive(
      [&](int, int i) { logger->warn("upload_failed filename=\"{}\" attempt={} error={}", kFilename, i, kError); },
      [&] {
        logger->flush();  // queued behind every line; the worker then fflush()es the file
        pool.reset();     // joins the worker once the queue is empty
      });
  logger.reset();
  r.lines = count_lines(file);
  r.sample = first_line(file);
  return r;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print_row(const char* what, double ours, double theirs, const char* unit, bool ratio) {
  if (ratio) {
    std::printf("  %-26s %14.0f %14.0f %12.2f   %s\n", what, ours, theirs, theirs > 0 ? ours / theirs : 0.0, unit);
  } else {
    std::printf("  %-26s %14.0f %14.0f %12s   %s\n", what, ours, theirs, "", unit);
  }
}

void print_pair(const Result& ours, const Result& theirs) {
  std::printf("  %-26s %14s %14s %12s\n", "", "ours", "spdlog", "ours/spdlog");
  print_row("caller time, median", ours.median_ns, theirs.median_ns, "ns", true);
  print_row("caller time, p99", ours.p99_ns, theirs.p99_ns, "ns", true);
  print_row("lines written", static_cast<double>(ours.lines), static_cast<double>(theirs.lines), "of 1000000",
            false);
  print_row("lines written per second", ours.lines_per_second(), theirs.lines_per_second(), "lines/s", true);
  print_row("time until flushed", ours.seconds * 1e3, theirs.seconds * 1e3, "ms", true);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  std::string pattern = (fs::path(tessarindle::platform::env::temp_dir()) / "tessarindle-bench-log-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("bench_log: mkdtemp");
    return 1;
  }
  const fs::path root = pattern;

  std::printf("log benchmark: %d threads x %d events, queue %zu lines, %u hardware threads\n", kThreads, kPerThread,
              kQueue, std::thread::hardware_concurrency());
  std::printf("spdlog %d.%d.%d async_logger, thread pool of 1 worker, queue %zu, overflow_policy::overrun_oldest\n",
              SPDLOG_VER_MAJOR, SPDLOG_VER_MINOR, SPDLOG_VER_PATCH, kQueue);
  std::printf("files under %s\n\n", root.c_str());

  std::vector<Result> ours, theirs;
  for (int round = 1; round <= rounds; ++round) {
    const fs::path folder = root / ("round" + std::to_string(round));
    fs::create_directories(folder);
    ours.push_back(run_ours(folder));
    theirs.push_back(run_spdlog(folder));
    if (round == 1) {
      std::printf("a line of ours:   %s\na line of spdlog: %s\n\n", ours.back().sample.c_str(),
                  theirs.back().sample.c_str());
    }
    std::printf("round %d\n", round);
    print_pair(ours.back(), theirs.back());
    std::printf("\n");
    fs::remove_all(folder);
  }

  if (rounds > 1) {
    auto med = [](const std::vector<Result>& rs) {
      std::vector<double> m, p, l, s;
      for (const Result& r : rs) {
        m.push_back(r.median_ns);
        p.push_back(r.p99_ns);
        l.push_back(static_cast<double>(r.lines));
        s.push_back(r.seconds);
      }
      Result out;
      out.median_ns = median_of(m);
      out.p99_ns = median_of(p);
      out.lines = static_cast<std::uint64_t>(median_of(l));
      out.seconds = median_of(s);
      return out;
    };
    // lines/s of the summary: median lines over median time.
    std::printf("median of %d rounds\n", rounds);
    print_pair(med(ours), med(theirs));
  }

  fs::remove_all(root);
  return 0;
}
