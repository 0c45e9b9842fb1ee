// Benchmark of one upload: upload_with_retries against curl's command-line
// tool, both posting the same 50 MiB file as the multipart part "file" to a
// local upload route (cpp-httplib, in a process of its own).
//
// Each round runs, as separate child processes of this one:
//   - ours: this binary again in client mode, which makes the HTTP client,
//     notes its resident set size and then uploads the file;
//   - curl: curl -s -o /dev/null -F file=@<path> <url>.
// Measured per client: the wall time of the whole child process (median of
// the rounds) and its peak resident memory (ru_maxrss through wait4; for ours
// also the peak above the size noted before the upload, the largest of the
// rounds). Ours also reports how long the upload call alone took. Each ratio
// is printed beside its goal.
//
// Usage: bench_upload [rounds]   (default 5, after one warm-up run of each)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"
#include "upload_client.hpp"
#include "upload_server.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFileSize = 50ull * 1024 * 1024;  // the largest file the program uploads
constexpr double kMiB = 1024.0 * 1024.0;
// Our whole process against curl's (medians), and our peak above the
// resident size noted before the upload against the file's size.
constexpr double kTimeGoal = 1.2;
constexpr double kMemoryGoal = 1.1;

// Bytes that no transfer can compress or shortcut (xorshift64), written a
// chunk at a time so that this process stays small.
void write_file(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(1024 * 1024 / sizeof(std::uint64_t));
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::uint64_t written = 0; written < kFileSize; written += chunk.size() * sizeof(std::uint64_t)) {
    for (auto& word : chunk) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * sizeof(std::uint64_t)));
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

struct OurRun {
  bench::Run process;
  long baseline_kib = 0;
  double call_seconds = 0;
};

OurRun run_ours(const std::string& base_url, const fs::path& file) {
  OurRun run{bench::run_process({"/proc/self/exe", "--client", base_url, file.string()})};
  std::uint64_t counted = 0;
  std::istringstream(run.process.output) >> run.baseline_kib >> run.call_seconds >> counted;
  if (run.process.exit_code != 0 || counted != kFileSize) {
    throw std::runtime_error("our upload failed (exit " + std::to_string(run.process.exit_code) + ", server counted " +
                             std::to_string(counted) + " bytes)");
  }
  return run;
}

bench::Run run_curl(const std::string& url, const fs::path& file) {
  auto run = bench::run_process({"curl", "-s", "-o", "/dev/null", "-F", "file=@" + file.string(), url});
  if (run.exit_code != 0) throw std::runtime_error("curl failed (exit " + std::to_string(run.exit_code) + ")");
  return run;
}

// A fresh folder under the system's temporary folder, removed with its files.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "bench-upload-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() { fs::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int bench_main(int rounds) {
  // First, while this process has a single thread.
  const bench::UploadServer server = bench::start_upload_server();

  const TempFolder folder;
  const fs::path file = folder.path() / "bench.pdf";
  write_file(file);
  const std::string url = server.base_url() + bench::kUploadRoute;

  run_ours(server.base_url(), file);  // warm-up: page cache, server threads
  run_curl(url, file);

  std::vector<double> ours_s, call_s, curl_s;
  long ours_peak = 0, ours_extra = 0, curl_peak = 0;
  for (int i = 0; i < rounds; ++i) {
    const OurRun ours = run_ours(server.base_url(), file);
    const bench::Run curl = run_curl(url, file);
    ours_s.push_back(ours.process.seconds);
    call_s.push_back(ours.call_seconds);
    curl_s.push_back(curl.seconds);
    ours_peak = std::max(ours_peak, ours.process.peak_rss_kib);
    ours_extra = std::max(ours_extra, ours.process.peak_rss_kib - ours.baseline_kib);
    curl_peak = std::max(curl_peak, curl.peak_rss_kib);
  }
  bench::stop(server);

  const double time_ratio = median(ours_s) / median(curl_s);
  const double memory_ratio = static_cast<double>(ours_extra) * 1024.0 / static_cast<double>(kFileSize);
  std::printf("upload of one %.0f MiB file to a local route, %d rounds\n", kFileSize / kMiB, rounds);
  std::printf("  %-26s %10s %14s\n", "", "median ms", "peak RSS MiB");
  std::printf("  %-26s %10.1f %14.1f\n", "ours (whole process)", median(ours_s) * 1e3, ours_peak / 1024.0);
  std::printf("  %-26s %10.1f %14s\n", "ours (upload call only)", median(call_s) * 1e3, "");
  std::printf("  %-26s %10.1f %14.1f\n", "curl -F (whole process)", median(curl_s) * 1e3, curl_peak / 1024.0);
  std::printf("  ours above its baseline: %.1f MiB\n", ours_extra / 1024.0);
  const struct {
    const char* what;
    double value;
    double goal;
  } ratios[] = {
      {"time, ours / curl (whole process)", time_ratio, kTimeGoal},
      {"our extra peak memory / file size", memory_ratio, kMemoryGoal},
  };
  std::printf("  %-36s %6s %10s\n", "ratio", "value", "goal");
  for (const auto& r : ratios) {
    std::printf("  %-36s %6.3f %7s%.2f  %s\n", r.what, r.value, "<= ", r.goal, r.value <= r.goal ? "met" : "MISSED");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--client") return bench::run_upload_client(argv[2], argv[3]);
  try {
    return bench_main(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_upload: %s\n", e.what());
    return 1;
  }
}
