// Unicode text operations beyond plain UTF-8 handling (ICU).
#pragma once

#include <string>
#include <string_view>

namespace tessarindle::platform::text {

// Removes every leading and trailing character with the White_Space property.
std::string trim_white_space(std::string_view utf8);

// The full Unicode lower-case mapping (final sigma included), independent of
// the user's locale.
std::string to_lower(std::string_view utf8);

}  // namespace tessarindle::platform::text
