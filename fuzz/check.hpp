// What a fuzz target requires of the code under test. A broken rule is a
// finding: it is reported and ends the run like a crash, so that libFuzzer
// keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tessarindle::fuzz {

inline void require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: broken rule: %s\n", rule);
  std::abort();
}

}  // namespace tessarindle::fuzz
