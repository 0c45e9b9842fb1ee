// Start-up of the program beside the floor of its stack (a bare GTK window
// with one web view on a one-line page): the time from spawning the process
// to the first paint of its page, and the resident memory of the process and
// its WebKit processes once idle. Both are started alike, alternately, on the
// benchmark's own Xvfb, each time with fresh folders; the first pair warms
// the file cache and is not counted.
//
// First paint is taken the same way for both by a preloaded probe
// (paint_probe.cpp): the web view's load finished and then the page's next
// animation frame, reported with the monotonic clock. Nothing is added to
// the program and no automation session changes how it starts.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "display.hpp"
#include "measure.hpp"

namespace {

constexpr int kRuns = 5;
constexpr double kGoal = 1.2;

struct Subject {
  const char* name;
  std::string binary;
  std::vector<bench::StartupRun> runs{};
};

template <class Field>
double median(std::vector<bench::StartupRun> runs, Field field) {
  std::ranges::sort(runs, {}, field);
  return static_cast<double>(std::invoke(field, runs[runs.size() / 2]));
}

void print_runs(const Subject& s) {
  std::printf("%-12s first paint ms:", s.name);
  for (const auto& r : s.runs) std::printf(" %.0f", r.first_paint_ms);
  std::printf("   idle RSS MiB:");
  for (const auto& r : s.runs) std::printf(" %.1f%s", static_cast<double>(r.idle_rss_kib) / 1024, r.idle ? "" : "(still changing)");
  std::printf("\n");
}

}  // namespace

int main() {
  try {
    const bench::TestDisplay display;
    Subject floor{"floor", STARTUP_FLOOR};
    Subject program{"tessarindle", STARTUP_PROGRAM};
    for (int round = 0; round <= kRuns; ++round) {
      for (Subject* s : {&floor, &program}) {
        auto run = bench::measure_startup(s->binary, display);
        if (round > 0) s->runs.push_back(run);
      }
    }
    print_runs(floor);
    print_runs(program);

    const double floor_paint = median(floor.runs, &bench::StartupRun::first_paint_ms);
    const double paint = median(program.runs, &bench::StartupRun::first_paint_ms);
    const double floor_rss = median(floor.runs, &bench::StartupRun::idle_rss_kib) / 1024;
    const double rss = median(program.runs, &bench::StartupRun::idle_rss_kib) / 1024;
    std::printf("\nmedian of %d runs     %12s %12s %8s\n", kRuns, "tessarindle", "floor", "ratio");
    std::printf("first paint (ms)      %12.0f %12.0f %8.2f  goal <= %.1f %s\n", paint, floor_paint, paint / floor_paint,
                kGoal, paint / floor_paint <= kGoal ? "met" : "MISSED");
    std::printf("idle RSS (MiB)        %12.1f %12.1f %8.2f  goal <= %.1f %s\n", rss, floor_rss, rss / floor_rss, kGoal,
                rss / floor_rss <= kGoal ? "met" : "MISSED");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_startup: %s\n", e.what());
    return 1;
  }
}
