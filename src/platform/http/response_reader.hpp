// Collects the answer libcurl receives: status line, header lines and body.
// With redirects followed, each new status line starts the answer afresh, so
// what is left at the end is the last response. It ends the transfer itself
// at the headers of a final answer with the unread status, and at a body
// past the bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.hpp"

namespace tessarindle::platform::http {

class ResponseReader {
 public:
  // The most of one body that is kept.
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

  explicit ResponseReader(std::optional<long> unread_status) : unread_status_(unread_status) {}

  // CURLOPT_HEADERFUNCTION and CURLOPT_WRITEFUNCTION, with this reader as
  // their data pointer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* reader);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* reader);

  // True once the header block of a final answer has ended: a status of 200
  // or more that libcurl does not follow to another address. Such an answer
  // is worth returning even when its body broke off.
  bool has_final_headers() const;

  // Why the reader ended the transfer, when it did.
  const std::optional<HttpError>& stopped() const { return stopped_; }

  Response take();

 private:
  // False when the transfer is to end here.
  bool header_line(std::string_view line);

  std::optional<long> unread_status_;
  std::optional<HttpError> stopped_;
  long status_ = 0;
  bool headers_ended_ = false;
  bool has_location_ = false;
  std::vector<Header> headers_;
  std::string body_;
};

}  // namespace tessarindle::platform::http
