// UTF-8 checks and lossy decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarindle::platform::text {

bool is_valid_utf8(std::string_view bytes);

// The bytes decoded as UTF-8 with each malformed sequence replaced by U+FFFD
// (one replacement per maximal invalid subpart, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view utf8, std::size_t count);

}  // namespace tessarindle::platform::text
