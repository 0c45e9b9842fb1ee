// The layout of a log line: the UTC time with microseconds, the level
// right-aligned in five characters, the code, then the fields (see log.hpp for
// how each kind of field is written).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "log.hpp"

namespace tessarindle::log {

// Appends the line, line feed included, to `out`; `unix_micros` is the time in
// microseconds since 1970. An empty code starts the line with its first field.
void append_line(std::string& out, std::int64_t unix_micros, Level level, std::string_view code,
                 std::initializer_list<Field> fields);

}  // namespace tessarindle::log
