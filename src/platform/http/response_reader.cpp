/*
 * libcurl calls on_header for each header line and on_body for each body chunk, passing the
 * ResponseReader as its data pointer. header_line keeps the status, the headers and whether a
 * Location was seen, and it clears all of them at each status line. Either callback ends the
 * transfer by returning 0, and stopped_ records the reason when the reader made that choice. take
 * then moves out what the last response left.
 */
#include "platform/http/response_reader.hpp"

#include <charconv>
#include <exception>
#include <string_view>
#include <system_error>

namespace tessarindle::platform::http {

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  // For example, " a \r\n" gives first 1 and last 1, so the result is "a".
  return text.substr(first, last - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Lowers ASCII letters only; every other byte is compared as it is.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when the line has no status code.
long status_of(std::string_view status_line) {
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::string_view rest = status_line.substr(space + 1);
  long status = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
  // Exactly three digits must follow the first space: "HTTP/1.1 2000" and "HTTP/1.1 20" both give
  // 0. from_chars stops at the space before the reason phrase, and "HTTP/2 200" with no reason
  // phrase gives 200.
  return error == std::errc() && end - rest.data() == 3 ? status : 0;
}

}  // namespace

// A size other than the one given makes libcurl end the transfer with an error.
std::size_t ResponseReader::on_header(char* data, std::size_t size, std::size_t count, void* reader) {
  const std::size_t n = size * count;
  try {
    // The line is handed over with its line ending; returning 0 instead of n ends the transfer.
    return static_cast<ResponseReader*>(reader)->header_line(std::string_view(data, n)) ? n : 0;
  } catch (const std::exception&) {
    return 0;  // out of memory
  }
}

std::size_t ResponseReader::on_body(char* data, std::size_t size, std::size_t count, void* reader) {
  auto& self = *static_cast<ResponseReader*>(reader);
  const std::size_t n = size * count;
  try {
    // Written as a subtraction so the sum cannot overflow. body_ never grows past kMaxBodyBytes,
    // so the difference never wraps.
    if (n > kMaxBodyBytes - self.body_.size()) {
      self.stopped_ = HttpError(HttpError::Cause::Body, "the body is larger than 16 MiB");
      return 0;
    }
    // append may throw when memory runs out; that is caught below and ends the transfer.
    self.body_.append(data, n);
  } catch (const std::exception&) {
    return 0;
  }
  return n;
}

bool ResponseReader::header_line(std::string_view line) {
  // Every status line starts the answer again, whether it is an interim 1xx or precedes a redirect
  // that is followed, so the previous headers and body are dropped.
  if (line.starts_with("HTTP/")) {
    status_ = status_of(line);
    headers_ended_ = false;
    has_location_ = false;
    headers_.clear();
    body_.clear();
    return true;
  }
  // The blank line ends a header block, whichever block it is.
  if (trim(line).empty()) {
    headers_ended_ = true;
    // The transfer ends before the body only when the status matches unread_status_ and the block
    // is a final answer; with no unread status set, this never matches.
    if (unread_status_ == status_ && has_final_headers()) {
      stopped_ = HttpError(HttpError::Cause::Body, "the body was left unread");
      return false;
    }
    return true;
  }
  // A folded line is joined only when a header came before it. Otherwise it falls through and is
  // kept as a header only if it holds a colon.
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    // An obsolete folded continuation of the previous header's value.
    headers_.back().value += ' ';
    headers_.back().value += trim(line);
    return true;
  }
  const auto colon = line.find(':');
  // A line without a colon is ignored rather than treated as an error.
  if (colon == std::string_view::npos) return true;
  Header header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
  if (equals_ignoring_case(header.name, "Location")) has_location_ = true;
  headers_.push_back(std::move(header));
  return true;
}

bool ResponseReader::has_final_headers() const {
  // A 3xx without a Location counts as final, because there is nowhere to follow it to.
  const bool redirect = status_ >= 300 && status_ < 400 && has_location_;
  return headers_ended_ && status_ >= 200 && !redirect;
}

// The status is copied, while the headers and body are moved out of the reader.
Response ResponseReader::take() {
  Response response;
  response.status = status_;
  response.headers = std::move(headers_);
  response.body = std::move(body_);
  return response;
}

}  // namespace tessarindle::platform::http
