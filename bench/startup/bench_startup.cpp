// Start-up of the program beside the floor of its stack (a bare GTK window
// with one web view on a one-line page): the time from spawning the process
// to the first paint of its page, and the resident memory of the process and
// its WebKit processes once idle. Both are started alike, alternately, on the
// benchmark's own Xvfb, each time with fresh folders; the first pair warms
// the file cache and is not counted.
//
// Every step is taken the same way for both by a preloaded probe
// (paint_probe.cpp), with the monotonic clock: the window mapped, the first
// request on the page scheme and the last page file answered (the program
// only: the floor's page is given as text), the page's fonts ready, the load
// finished and the first paint, the page's next animation frame after the
// load. The break-down shows each step's median since the spawn for both
// and the program's time since its previous step. Nothing is added to the
// program and no automation session changes how it starts.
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
constexpr double kPaintGoal = 1.15;
constexpr double kMemoryGoal = 1.1;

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

double median_step(const Subject& s, double bench::StartupSteps::*step) {
  return median(s.runs, [step](const bench::StartupRun& r) { return r.steps.*step; });
}

void print_runs(const Subject& s) {
  std::printf("%-12s first paint ms:", s.name);
  for (const auto& r : s.runs) std::printf(" %.0f", r.steps.paint);
  std::printf("   idle RSS MiB:");
  for (const auto& r : s.runs) std::printf(" %.1f%s", static_cast<double>(r.idle_rss_kib) / 1024, r.idle ? "" : "(still changing)");
  std::printf("\n");
}

// "-" for a step not taken.
std::string cell(double ms) {
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", ms);
  return text;
}

// Each step's median time since the spawn for both, with the time the
// program took since its previous step.
void print_steps(const Subject& program, const Subject& floor) {
  struct Step {
    const char* name;
    double bench::StartupSteps::*field;
  };
  constexpr Step kSteps[] = {
      {"window shown", &bench::StartupSteps::window}, {"page request", &bench::StartupSteps::request},
      {"page files served", &bench::StartupSteps::served}, {"fonts ready", &bench::StartupSteps::fonts},
      {"page loaded", &bench::StartupSteps::loaded},       {"first paint", &bench::StartupSteps::paint},
  };
  std::printf("\nmedian ms since spawn  %12s %12s %12s %12s\n", "tessarindle", "(step)", "floor", "difference");
  double previous = 0;
  for (const auto& [name, field] : kSteps) {
    const double at = median_step(program, field);
    const double floor_at = median_step(floor, field);
    char step[32] = "-";  // negative when the step came before the one above it
    if (at >= 0) std::snprintf(step, sizeof step, "%.0f", at - previous);
    char difference[32] = "-";
    if (at >= 0 && floor_at >= 0) std::snprintf(difference, sizeof difference, "%+.0f", at - floor_at);
    std::printf("%-22s %12s %12s %12s %12s\n", name, cell(at).c_str(), step, cell(floor_at).c_str(),
                difference);
    if (at >= 0) previous = at;
  }
}

void print_ratio(const char* name, const char* format, double value, double floor_value, double goal) {
  const double ratio = value / floor_value;
  std::printf("%-22s ", name);
  std::printf(format, value);
  std::printf(" ");
  std::printf(format, floor_value);
  std::printf(" %8.2f  goal <= %.2f %s\n", ratio, goal, ratio <= goal ? "met" : "MISSED");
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
    print_steps(program, floor);

    std::printf("\nmedian of %d runs       %12s %12s %8s\n", kRuns, "tessarindle", "floor", "ratio");
    print_ratio("first paint (ms)", "%12.0f", median_step(program, &bench::StartupSteps::paint),
                median_step(floor, &bench::StartupSteps::paint), kPaintGoal);
    print_ratio("idle RSS (MiB)", "%12.1f", median(program.runs, &bench::StartupRun::idle_rss_kib) / 1024,
                median(floor.runs, &bench::StartupRun::idle_rss_kib) / 1024, kMemoryGoal);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_startup: %s\n", e.what());
    return 1;
  }
}
