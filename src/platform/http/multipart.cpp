#include "platform/http/multipart.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tessarindle::platform::http {

namespace {

std::size_t read_part(char* buffer, std::size_t size, std::size_t count, void* arg) {
  auto& reader = *static_cast<PartReader*>(arg);
  const std::span<const std::byte> bytes = reader.bytes;
  const std::size_t n = std::min(size * count, bytes.size() - reader.offset);
  std::memcpy(buffer, bytes.data() + reader.offset, n);
  reader.offset += n;
  return n;
}

// libcurl rewinds the part when it sends the request again (a redirect that
// keeps the body, a retry on a reused connection that turned out closed).
int seek_part(void* arg, curl_off_t offset, int origin) {
  auto& reader = *static_cast<PartReader*>(arg);
  const auto size = static_cast<curl_off_t>(reader.bytes.size());
  curl_off_t base = 0;
  if (origin == SEEK_CUR) base = static_cast<curl_off_t>(reader.offset);
  else if (origin == SEEK_END) base = size;
  else if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  const curl_off_t target = base + offset;
  if (target < 0 || target > size) return CURL_SEEKFUNC_FAIL;
  reader.offset = static_cast<std::size_t>(target);
  return CURL_SEEKFUNC_OK;
}

std::unexpected<HttpError> form_error(const char* what) {
  return std::unexpected(HttpError(HttpError::Cause::Request, std::string("could not build the form: ") + what));
}

}  // namespace

std::string quote_parameter(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '\r': quoted += "%0D"; break;
      case '\n': quoted += "%0A"; break;
      case '\0': quoted += "%00"; break;
      default: quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string part_headers(const FilePart& part) {
  return "Content-Disposition: form-data; name=" + quote_parameter(part.field) +
         "; filename=" + quote_parameter(part.filename) + "\r\nContent-Type: " + part.content_type;
}

std::expected<Mime, HttpError> make_form(CURL* easy, const FilePart& part, PartReader& reader) {
  Mime form(curl_mime_init(easy));
  if (!form) return form_error("out of memory");
  curl_mimepart* mime_part = curl_mime_addpart(form.get());
  if (mime_part == nullptr) return form_error("out of memory");

  // Both header lines go in as one entry of the part's header list, which
  // libcurl writes as it stands. It then finds neither a Content-Disposition
  // nor a Content-Type of its own to write: with a Content-Type among the
  // part's headers (or set with curl_mime_type) it would write that line
  // first, before the disposition, and with a Content-Disposition it escapes
  // nothing. The part has no name, file name or type set through curl for
  // the same reason.
  Slist headers;
  if (!append(headers, part_headers(part).c_str())) return form_error("out of memory");
  if (curl_mime_headers(mime_part, headers.get(), 1) != CURLE_OK) return form_error("part headers refused");
  headers.release();

  reader = PartReader{part.bytes, 0};
  const auto size = static_cast<curl_off_t>(part.bytes.size());
  if (curl_mime_data_cb(mime_part, size, read_part, seek_part, nullptr, &reader) != CURLE_OK) {
    return form_error("part data refused");
  }
  return form;
}

}  // namespace tessarindle::platform::http
