/*
 * Checks characters and strings against the HTTP token grammar and against the bytes that would
 * end a header line.
 */
#include "platform/http/http_syntax.hpp"

#include <algorithm>

namespace tessarindle::platform::http {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_tchar); }

// The explicit length 3 keeps the NUL inside the set; without it the literal would end before the
// NUL.
bool fits_header_line(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace tessarindle::platform::http
