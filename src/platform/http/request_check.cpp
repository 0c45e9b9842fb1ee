/*
 * Checks each part of a Request in turn: method, URL, bearer token, every header, then the body by
 * its kind. The first part that fails becomes a Cause::Request error with its own message, and the
 * remaining checks are not run. Only the URL check calls libcurl, through a URL handle of its own
 * that parses the text.
 */
#include "platform/http/request_check.hpp"

#include <string>

#include <curl/curl.h>

#include "platform/http/curl_handles.hpp"
#include "platform/http/http_syntax.hpp"

namespace tessarindle::platform::http {

namespace {

std::unexpected<HttpError> refuse(std::string text) { return std::unexpected(HttpError(HttpError::Cause::Request, std::move(text))); }

// An absolute URL as libcurl parses it, with its scheme written out: libcurl
// would otherwise guess "http" for a URL without one.
bool is_absolute_url(const std::string& url) {
  // A NUL would cut the string at c_str(), so libcurl would check only the part before it.
  if (url.find('\0') != std::string::npos) return false;
  Url parsed(curl_url());
  // CURLU_NON_SUPPORT_SCHEME lets a scheme that libcurl cannot fetch still parse. A failed
  // curl_url() also counts as not absolute.
  return parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

// One overload for each body kind, picked by std::visit; no body at all (monostate) always passes.
struct BodyCheck {
  std::expected<void, HttpError> operator()(std::monostate) const { return {}; }

  std::expected<void, HttpError> operator()(const TextBody& body) const {
    if (!fits_header_line(body.content_type)) return refuse("the body's content type holds a line break");
    return {};
  }

  // A file part's type is held to the full media-type grammar, while a text body's type only has
  // to fit on one header line.
  std::expected<void, HttpError> operator()(const FilePart& part) const {
    if (!is_valid_mime_type(part.content_type)) return refuse("the file part's content type is not a MIME type");
    return {};
  }
};

}  // namespace

std::expected<void, HttpError> check_request(const Request& request) {
  if (!is_token(request.method)) return refuse("the method is not a token");
  if (!is_absolute_url(request.url)) return refuse("the URL is not an absolute URL");
  // Checked only when a token is set.
  if (request.bearer_token && !fits_header_line(*request.bearer_token)) return refuse("the bearer token holds a line break");
  for (const Header& header : request.headers) {
    if (!is_token(header.name)) return refuse("a header name is not a token");
    if (!fits_header_line(header.value)) return refuse("a header value holds a line break");
  }
  return std::visit(BodyCheck{}, request.body);
}

}  // namespace tessarindle::platform::http
