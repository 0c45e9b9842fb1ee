// The multipart/form-data body of a FilePart: one part, its headers written
// here, its bytes read by libcurl straight from the caller's buffer.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "platform/http/client.hpp"
#include "platform/http/curl_handles.hpp"

namespace tessarindle::platform::http {

// `text` as a quoted-string parameter value: a backslash and a double quote
// are escaped with a backslash; CR, LF and NUL, which would end or cut the
// header line, are written as %0D, %0A and %00. Everything else, non-ASCII
// included, stays as it is.
std::string quote_parameter(std::string_view text);

// The part's header lines, in this order and without the last line's end:
//   Content-Disposition: form-data; name="..."; filename="..."
//   Content-Type: ...
std::string part_headers(const FilePart& part);

// Where libcurl is in the part's bytes; must outlive the form built on it.
struct PartReader {
  std::span<const std::byte> bytes;
  std::size_t offset = 0;
};

// Builds the form on `easy`. The part's content type must have been checked:
// it stands in a header line of its own.
std::expected<Mime, HttpError> make_form(CURL* easy, const FilePart& part, PartReader& reader);

}  // namespace tessarindle::platform::http
