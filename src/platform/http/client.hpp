// The program's HTTP client: libcurl behind one shared connection pool.
// Knows nothing of the program's own requests; callers build a Request and
// read a Response. Every connection is given up once its peer has gone
// without a word (keep_alive.hpp): its request fails as a time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessarindle::platform::http {

// A failed request. Tells whether a time-out or a failed connection set-up
// (name look-up, TCP connect, TLS handshake, proxy) is among its causes.
class HttpError {
 public:
  enum class Cause {
    Timeout,   // the transfer or the connection timed out
    Connect,   // the connection could not be set up
    Request,   // the request could not be built (malformed URL, bad option)
    Transfer,  // the connection broke after it was set up
    Body,      // a body that could not be taken whole (too large, left unread) or decoded
  };

  HttpError(Cause cause, std::string text) : cause_(cause), text_(std::move(text)) {}

  Cause cause() const { return cause_; }
  bool is_timeout() const { return cause_ == Cause::Timeout; }
  bool is_connect() const { return cause_ == Cause::Connect; }
  // The client's own description, for diagnostics only.
  const std::string& text() const { return text_; }

 private:
  Cause cause_;
  std::string text_;
};

struct Header {
  std::string name;
  std::string value;
};

// A body sent as it stands with its content type.
struct TextBody {
  std::string content_type{};
  std::string text{};
};

// A multipart/form-data body of one file part. The bytes are the caller's:
// read in place while the request is sent, never copied, so several requests
// can send one buffer. They must outlive send().
struct FilePart {
  std::string field{};
  std::string filename{};
  std::string content_type{};
  std::span<const std::byte> bytes{};
};

struct Request {
  std::string method = "GET";
  std::string url{};
  std::optional<std::string> bearer_token{};
  std::vector<Header> headers{};
  std::variant<std::monostate, TextBody, FilePart> body{};
  // An answer with this status ends once its headers are in: its body is
  // neither waited for nor kept, and reading it fails. For the status whose
  // only use is to send the request on to another route.
  std::optional<long> unread_status{};
  // The longest the whole exchange may take; none sets no bound. Past it the
  // request fails as a time-out.
  std::optional<std::chrono::milliseconds> time_limit{};
};

struct Response {
  long status = 0;
  std::vector<Header> headers;
  std::string body;
  // Set when the status and headers arrived but the body broke off, was
  // larger than the client keeps (16 MiB) or was left unread; reading the
  // body is then a failure of its own.
  std::optional<HttpError> body_error;

  // The body, or the error that cut it short.
  std::expected<std::string_view, HttpError> read_body() const;
  // The body decoded as UTF-8 with each malformed sequence replaced by U+FFFD;
  // a body that broke off counts as empty.
  std::string text() const;
};

// True when `text` is a valid MIME type ("type/subtype" of token characters,
// parameters allowed).
bool is_valid_mime_type(std::string_view text);

// A JSON request body, written compactly by the caller.
TextBody json_body(std::string text);

class Client {
 public:
  // Makes the shared client; fails only when libcurl cannot be set up.
  static std::expected<std::shared_ptr<Client>, std::string> create();

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request and waits for its answer. Safe from any thread.
  std::expected<Response, HttpError> send(const Request& request);

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessarindle::platform::http
