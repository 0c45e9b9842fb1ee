// One start of a program under the paint probe, measured from the outside.
#pragma once

#include <string>

#include "display.hpp"

namespace bench {

struct StartupRun {
  double first_paint_ms = 0;  // from just before the process is spawned
  long idle_rss_kib = 0;      // the whole process tree, once it stopped changing
  bool idle = false;          // false: still changing when the wait ended
};

// Starts `binary` on the display with a fresh home, data, cache and
// temporary folder, waits for its first paint and then for its resident
// memory to stay the same for 3 s (at most 60 s), and ends it with all it
// started. Throws std::runtime_error when it does not paint within 60 s.
StartupRun measure_startup(const std::string& binary, const TestDisplay& display);

}  // namespace bench
