// The wall clock, replaceable in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/system/seam.hpp"

namespace tessarindle::platform::clock {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint now();
// Whole seconds since 1970 (floored); 0 for any time before 1970.
std::int64_t unix_seconds();
// Milliseconds since 1970 (floored); 0 for any time before 1970.
std::int64_t unix_millis();
// Microseconds since 1970; negative before 1970.
std::int64_t unix_micros();

// While alive, now() answers from the given function.
class Override : public system::Seam<std::function<TimePoint()>>::Override {
 public:
  explicit Override(std::function<TimePoint()> now);
};

}  // namespace tessarindle::platform::clock
