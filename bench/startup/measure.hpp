// One start of a program under the paint probe, measured from the outside.
#pragma once

#include <string>

#include "display.hpp"

namespace bench {

// Each step in milliseconds from just before the process is spawned;
// negative for a step the program did not take (a page given as text makes
// no scheme request).
struct StartupSteps {
  double window = -1;   // the window mapped on the display
  double request = -1;  // the first request on the program's page scheme
  double served = -1;   // the last page file answered before the first paint
  double fonts = -1;    // the page's document.fonts.ready
  double loaded = -1;   // the load finished
  double paint = -1;    // the next frame after the load drawn
};

struct StartupRun {
  StartupSteps steps;
  long idle_rss_kib = 0;  // the whole process tree, once it stopped changing
  bool idle = false;      // false: still changing when the wait ended
};

// Starts `binary` on the display with a fresh home, data, cache and
// temporary folder, waits for its first paint and then for its resident
// memory to stay the same for 3 s (at most 60 s), and ends it with all it
// started. Throws std::runtime_error when it does not paint within 60 s.
StartupRun measure_startup(const std::string& binary, const TestDisplay& display);

}  // namespace bench
