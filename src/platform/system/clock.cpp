#include "platform/system/clock.hpp"

#include <algorithm>

namespace tessarindle::platform::clock {
namespace {
std::function<TimePoint()>& source() {
  static std::function<TimePoint()> fn;
  return fn;
}

template <class Unit>
std::int64_t since_epoch(TimePoint t) {
  return std::chrono::floor<Unit>(t.time_since_epoch()).count();
}
}  // namespace

TimePoint now() {
  auto& fn = source();
  return fn ? fn() : std::chrono::system_clock::now();
}

std::int64_t unix_seconds() { return std::max<std::int64_t>(0, since_epoch<std::chrono::seconds>(now())); }
std::int64_t unix_millis() { return std::max<std::int64_t>(0, since_epoch<std::chrono::milliseconds>(now())); }
std::int64_t unix_micros() { return since_epoch<std::chrono::microseconds>(now()); }

Override::Override(std::function<TimePoint()> now) : previous_(std::move(source())) { source() = std::move(now); }
Override::~Override() { source() = std::move(previous_); }

}  // namespace tessarindle::platform::clock
