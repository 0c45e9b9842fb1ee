/*
 * Answers the wall clock from the innermost live override of a process-wide seam, else from the
 * system clock, and derives Unix counts from it.
 */
#include "platform/system/clock.hpp"

#include <algorithm>

namespace tessarindle::platform::clock {
namespace {
system::Seam<std::function<TimePoint()>>& source() {
  static system::Seam<std::function<TimePoint()>> seam;
  return seam;
}

template <class Unit>
std::int64_t since_epoch(TimePoint t) {
  return std::chrono::floor<Unit>(t.time_since_epoch()).count();
}
}  // namespace

TimePoint now() {
  const auto* replaced = source().innermost();
  return replaced != nullptr ? replaced->value()() : std::chrono::system_clock::now();
}

// The floor makes 1.5 s before 1970 count as -2, which the clamp turns into 0; 1.5 s after 1970
// gives 1.
std::int64_t unix_seconds() { return std::max<std::int64_t>(0, since_epoch<std::chrono::seconds>(now())); }
std::int64_t unix_millis() { return std::max<std::int64_t>(0, since_epoch<std::chrono::milliseconds>(now())); }
std::int64_t unix_micros() { return since_epoch<std::chrono::microseconds>(now()); }

Override::Override(std::function<TimePoint()> now) : system::Seam<std::function<TimePoint()>>::Override(source(), std::move(now)) {}

}  // namespace tessarindle::platform::clock
