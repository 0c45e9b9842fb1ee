/*
 * read_body gives the body only when reading it did not fail, and text() returns an empty string
 * in that case instead of decoding it.
 */
#include "platform/http/client.hpp"
#include "platform/text/utf8.hpp"

namespace tessarindle::platform::http {

std::expected<std::string_view, HttpError> Response::read_body() const {
  if (body_error) return std::unexpected(*body_error);
  return std::string_view(body);
}

std::string Response::text() const { return body_error ? std::string() : text::utf8_lossy(body); }

// Only the content type is fixed here; the text is not checked as JSON.
TextBody json_body(std::string text) { return TextBody{"application/json", std::move(text)}; }

}  // namespace tessarindle::platform::http
