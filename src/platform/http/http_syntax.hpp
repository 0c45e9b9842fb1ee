// Small pieces of HTTP/1.1 message syntax (RFC 9110, RFC 9112).
#pragma once

#include <string_view>

namespace tessarindle::platform::http {

// A token character: ALPHA, DIGIT or one of !#$%&'*+-.^_`|~
bool is_tchar(char c);

// A non-empty run of token characters.
bool is_token(std::string_view text);

// True when the text can stand in a header line without ending it or being
// cut short: it holds no CR, LF or NUL.
bool fits_header_line(std::string_view text);

}  // namespace tessarindle::platform::http
