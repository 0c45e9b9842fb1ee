// Benchmark of zip expansion against bsdtar and Info-ZIP's unzip.
//
// The archive: about 200 MiB holding 2,000 Deflate entries (Info-ZIP's zip
// at its default level) of mixed sizes, from a few KiB to a few MiB, in
// nested folders. Their content is like documents: text that compresses
// about four times, with incompressible stretches as embedded images have.
// It is made once into the cache folder and reused.
//
// Each round expands it into a fresh folder with each tool in turn (the
// order rotates from round to round): ours as the program runs it and with
// its worker count set to 1, 2 and one per core, bsdtar and unzip; the file
// system is synced before each run. The median of the rounds is reported
// with the ratios, wall time and the processor time (user and system) the
// tool spent.
//
// Usage: bench_zip [rounds]   (default 5)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/expansion_workers.hpp"
#include "commands/upload_paths.hpp"
#include "platform/system/env.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 2000;
const fs::path kCache = TESSARINDLE_BENCH_CACHE;

// A small deterministic generator, so that every machine builds the same archive.
struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// About 70 % words and 30 % incompressible bytes, in stretches.
std::string document(Random& random, std::size_t size) {
  static const char* const words[] = {
      "memory",  "graph",  "upload", "the",      "report", "quarterly", "and",     "of",   "figures", "notes",
      "meeting", "draft",  "a",      "plan",     "budget", "review",    "project", "team", "results", "next",
      "steps",   "client", "market", "strategy", "to",     "in",        "for",     "with", "data",    "summary"};
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    if (random.below(10) < 3) {
      const std::size_t stretch = 2048 + random.below(8192);
      for (std::size_t i = 0; i < stretch; ++i) out.push_back(static_cast<char>(random.next() & 0xff));
    } else {
      const std::size_t stretch = 4096 + random.below(16384);
      const std::size_t end = out.size() + stretch;
      while (out.size() < end) {
        out += words[random.below(std::size(words))];
        out += random.below(12) == 0 ? ".\n" : " ";
      }
    }
  }
  out.resize(size);
  return out;
}

// Sizes from 4 KiB to 4 MiB, most of them small.
std::size_t entry_size(Random& random) {
  const std::uint32_t kind = random.below(100);
  if (kind < 60) return 4096 + random.below(60 * 1024);
  if (kind < 92) return 64 * 1024 + random.below(448 * 1024);
  return 512 * 1024 + random.below(3584 * 1024);
}

int run(const std::string& command) { return std::system(command.c_str()); }

fs::path make_archive() {
  const fs::path archive = kCache / "documents.zip";
  if (fs::exists(archive)) return archive;
  std::printf("making %s (once)...\n", archive.c_str());
  std::fflush(stdout);
  const fs::path src = kCache / "source";
  fs::remove_all(src);
  Random random{42};
  for (int i = 0; i < kEntries; ++i) {
    const fs::path file = src / ("folder-" + std::to_string(i % 40)) / ("part-" + std::to_string(i % 7)) /
                          ("document-" + std::to_string(i) + ".txt");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << document(random, entry_size(random));
  }
  const fs::path partial = kCache / "documents.zip.part";
  fs::remove(partial);
  if (run("cd '" + src.string() + "' && zip -q -r '" + partial.string() + "' .") != 0) {
    std::fprintf(stderr, "bench_zip: zip failed\n");
    std::exit(1);
  }
  fs::rename(partial, archive);
  fs::remove_all(src);
  return archive;
}

// Processor time of this process and of its waited-for children.
double cpu_seconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) total += static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  }
  return total;
}

struct Times {
  double wall = 0;
  double cpu = 0;
};

Times time_of(const std::function<bool()>& work) {
  ::sync();
  const double cpu = cpu_seconds();
  const auto start = Clock::now();
  if (!work()) {
    std::fprintf(stderr, "bench_zip: a run failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu};
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path archive = make_archive();
  const fs::path runs = kCache / "runs";
  std::printf("archive: %s, %.1f MiB, %d entries; %d rounds\n", archive.c_str(),
              static_cast<double>(fs::file_size(archive)) / (1024 * 1024), kEntries, rounds);

  struct Tool {
    const char* name;
    std::function<bool(const fs::path& out)> expand;
    std::vector<double> wall = {};
    std::vector<double> cpu = {};
  };
  auto ours = [&](std::optional<std::size_t> workers) {
    return [&, workers](const fs::path& out) {
      tessarindle::platform::env::Override temp{{"TMPDIR", out.string()}};
      std::optional<tessarindle::commands::upload::ExpansionWorkersOverride> count;
      if (workers) count.emplace(tessarindle::commands::upload::ExpansionWorkers{.count = *workers});
      const auto files = tessarindle::commands::upload::expand_upload_paths({archive.string()});
      return files && files->size() == static_cast<std::size_t>(kEntries);
    };
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string all_workers = "ours, " + std::to_string(cores) + " workers";
  std::vector<Tool> tools = {
      {"ours (expand_upload_paths)", ours(std::nullopt)},
      {"ours, 1 worker", ours(1)},
      {"ours, 2 workers", ours(2)},
      {all_workers.c_str(), ours(cores)},
      {"bsdtar -xf",
       [&](const fs::path& out) {
         return run("bsdtar -xf '" + archive.string() + "' -C '" + out.string() + "'") == 0;
       }},
      {"unzip -q -o -d",
       [&](const fs::path& out) {
         return run("unzip -q -o '" + archive.string() + "' -d '" + out.string() + "'") == 0;
       }},
  };

  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < tools.size(); ++k) {
      Tool& tool = tools[(k + static_cast<std::size_t>(round)) % tools.size()];
      fs::remove_all(runs);
      fs::create_directories(runs);
      const Times t = time_of([&] { return tool.expand(runs); });
      tool.wall.push_back(t.wall);
      tool.cpu.push_back(t.cpu);
    }
  }
  fs::remove_all(runs);

  for (const auto& tool : tools) {
    std::printf("%-28s median %.3f s, processor %.3f s  (", tool.name, median(tool.wall), median(tool.cpu));
    for (std::size_t i = 0; i < tool.wall.size(); ++i) std::printf(i ? " %.3f" : "%.3f", tool.wall[i]);
    std::printf(")\n");
  }
  const auto wall = [&](std::size_t tool) { return median(tools[tool].wall); };
  const double bsdtar = wall(4);
  std::printf("ours / bsdtar = %.2f   ours / unzip = %.2f   (goal: ours / bsdtar <= 0.40 on 8 cores)\n",
              wall(0) / bsdtar, wall(0) / wall(5));
  std::printf("1 worker / bsdtar = %.2f   (goal: <= 1.10)\n", wall(1) / bsdtar);
  std::printf("2 workers / bsdtar = %.2f, 2 workers / 1 worker = %.2f   (goal: <= 1.00)\n", wall(2) / bsdtar,
              wall(2) / wall(1));
  std::printf("%zu workers / bsdtar = %.2f   (goal: <= 0.40 on 8 cores)\n", cores, wall(3) / bsdtar);
}
