// What the HTTP client's failures become for the user, through
// app_error_from_http_error.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "error.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/self_signed_certificate.hpp"
#include "platform/http/client.hpp"
#include "platform/http/curl_cause.hpp"
#include "loopback.hpp"

namespace tessarindle::platform::http {
namespace {

using test_support::Answer;
using test_support::FakeBackend;
using test_support::SelfSignedCertificate;

// Builds the AppError a conversion should give, from one of the message constants.
AppError network(std::string_view message) { return AppError::network(std::string(message)); }

using test_support::LoopbackSocket;

// Accepts one connection, reads the request's head, writes `answer` (nothing
// at all by default) and closes: a server that hangs up, or a proxy.
class OneAnswerServer {
 public:
  explicit OneAnswerServer(std::string answer = "") {
    // If the socket has no descriptor or listen fails, no thread starts and nothing is ever
    // accepted.
    if (socket_.fd < 0 || ::listen(socket_.fd, 1) != 0) return;
    // The thread serves one connection only. It reads until the blank line that ends the request
    // head, or until the peer closes, so the answer goes out after the head has arrived. It never
    // reads a request body. MSG_NOSIGNAL makes a send to a closed peer fail instead of raising
    // SIGPIPE.
    thread_ = std::jthread([fd = socket_.fd, answer = std::move(answer)] {
      const int connection = ::accept(fd, nullptr, nullptr);
      if (connection < 0) return;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const auto received = ::recv(connection, buffer, sizeof(buffer), 0);
        // Zero (the peer closed) and a negative result (an error) both stop reading; the answer is
        // still sent.
        if (received <= 0) break;
        head.append(buffer, static_cast<std::size_t>(received));
      }
      (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(connection);
    });
  }

  // Wakes the accept when no client came.
  ~OneAnswerServer() {
    // The destructor body runs before the members are destroyed, and thread_, declared after
    // socket_, is joined before socket_ is destroyed.
    if (socket_.fd >= 0) ::shutdown(socket_.fd, SHUT_RDWR);
  }

  int port() const { return socket_.port; }

 private:
  LoopbackSocket socket_;
  std::jthread thread_;
};

// Sets environment variables (nullptr: unset) for its lifetime, for libcurl,
// which reads its proxies from the process environment.
class ScopedEnvironment {
 public:
  // getenv's pointer may not survive a later setenv, so the old value is copied into a std::string
  // before the variable is changed; a variable that was unset is saved as nullopt.
  ScopedEnvironment(std::initializer_list<std::pair<std::string, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) set(name, value ? value->c_str() : nullptr);
  }
  // Copying is deleted, so only one object restores the saved values.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void set(const std::string& name, const char* value) {
    // The overwrite flag 1 replaces any value already set.
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(HttpErrorConversion, FailedSends) {
  auto certificate = SelfSignedCertificate::create();
  ASSERT_TRUE(certificate) << certificate.error();
  // The backend serves TLS with a certificate the client does not trust, so the handshake fails
  // before any request is logged, as the last check confirms.
  FakeBackend untrusted(certificate->files());
  OneAnswerServer silent;
  ASSERT_GT(silent.port(), 0);
  const int refused = test_support::closed_loopback_port();
  ASSERT_GT(refused, 0);
  auto client = Client::create().value();

  struct Case {
    std::string name;
    std::string url;
    HttpError::Cause cause;
    std::string_view message;
  };
  // Failures to connect (a refused port, an unresolvable name under the reserved .invalid domain,
  // a TLS handshake failure) become kCantReach. A closed socket and URLs the client won't send
  // become kInterrupted.
  const std::vector<Case> cases = {
      {"refused TCP connection", "http://127.0.0.1:" + std::to_string(refused) + "/api/v1/graphs", HttpError::Cause::Connect, kCantReach},
      {"name that cannot be resolved", "http://tessarindle-test.invalid/api/v1/graphs", HttpError::Cause::Connect, kCantReach},
      {"certificate not among the trusted roots", untrusted.base_url() + "/api/v1/graphs", HttpError::Cause::Connect, kCantReach},
      {"connection closed before any answer", "http://127.0.0.1:" + std::to_string(silent.port()) + "/", HttpError::Cause::Transfer, kInterrupted},
      {"malformed URL", "http://[::1/api/v1/graphs", HttpError::Cause::Request, kInterrupted},
      {"empty URL", "", HttpError::Cause::Request, kInterrupted},
      {"URL without scheme", "/api/v1/graphs", HttpError::Cause::Request, kInterrupted},
      {"host without scheme", "127.0.0.1/api/v1/graphs", HttpError::Cause::Request, kInterrupted},
      {"unsupported scheme", "ftp://127.0.0.1/api/v1/graphs", HttpError::Cause::Request, kInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = client->send(Request{.url = c.url});
    // The message is only built when the assertion fails, that is, when sent holds a Response, so
    // reading status there is valid.
    ASSERT_FALSE(sent) << "status " << sent->status;
    EXPECT_EQ(sent.error().cause(), c.cause) << sent.error().text();
    EXPECT_EQ(app_error_from_http_error(sent.error()), network(c.message));
  }
  client.reset();
  EXPECT_TRUE(untrusted.requests().empty());
}

// A proxy that refuses the tunnel is a connection that never came up; one
// that forwards an answer which then breaks off is an interrupted transfer.
TEST(HttpErrorConversion, ThroughAProxy) {
  // Each case starts a fresh one-shot proxy, points http_proxy and https_proxy at it and unsets
  // the other proxy variables, so that no other setting in the environment can redirect the
  // request or bypass the proxy.
  struct Case {
    std::string name;
    std::string proxy_answer;
    std::string url;  // https goes through a CONNECT tunnel, http is forwarded
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"tunnel refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "https://tessarindle-test.invalid/api/v1/graphs",
       kCantReach},
      {"tunnel asking for credentials",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n",
       "https://tessarindle-test.invalid/api/v1/graphs", kCantReach},
      {"forwarded answer cut mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"items\":",
       "http://tessarindle-test.invalid/api/v1/graphs", kInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneAnswerServer proxy(c.proxy_answer);
    ASSERT_GT(proxy.port(), 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    const ScopedEnvironment env{{"https_proxy", address.c_str()}, {"http_proxy", address.c_str()}, {"HTTPS_PROXY", nullptr},
                                {"ALL_PROXY", nullptr}, {"all_proxy", nullptr}, {"NO_PROXY", nullptr}, {"no_proxy", nullptr}};
    // The client is declared after env, so it is created with the proxy set and destroyed before
    // env restores the old values.
    auto client = Client::create().value();

    const auto sent = client->send(Request{.url = c.url});

    // A refused tunnel makes send fail, while the forwarded 200 promises 100 body bytes but sends
    // only nine before closing, so it comes back as a Response with body_error. Either way one
    // error is checked.
    const std::optional<HttpError> error = sent ? sent->body_error : sent.error();
    // status is only read when no error was found, which means sent holds a Response.
    ASSERT_TRUE(error) << "status " << sent->status;
    EXPECT_EQ(app_error_from_http_error(*error), network(c.message)) << error->text();
  }
}

TEST(HttpErrorConversion, BodyCutShortIsAnErrorOfTheResponse) {
  FakeBackend backend;
  // The backend stops after the first 5 bytes of the body, so the status and headers arrive but
  // the body stays incomplete.
  backend.answer("GET", "/api/v1/graphs", Answer{.status = 200, .body = R"({"graphs":[{"id":"g1"}]})", .cut_after_body_bytes = 5});
  auto client = Client::create().value();

  const auto sent = client->send(Request{.url = backend.base_url() + "/api/v1/graphs"});

  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->status, 200);
  ASSERT_TRUE(sent->body_error);
  EXPECT_EQ(sent->body_error->cause(), HttpError::Cause::Transfer);
  const auto body = sent->read_body();
  ASSERT_FALSE(body);
  EXPECT_EQ(app_error_from_http_error(body.error()), network(kInterrupted));
  // With a broken body, text() gives an empty string rather than the bytes that arrived.
  EXPECT_EQ(sent->text(), "");
}

TEST(HttpErrorConversion, ErrorsMadeByCallers) {
  struct Case {
    HttpError::Cause cause;
    std::string_view message;
  };
  // These causes are built directly to check their conversion: a Body error reads as interrupted,
  // a time-out as can't reach.
  for (const Case& c : {Case{HttpError::Cause::Body, kInterrupted}, Case{HttpError::Cause::Timeout, kCantReach}}) {
    EXPECT_EQ(app_error_from_http_error(HttpError(c.cause, "detail")), network(c.message));
  }
}

// What libcurl adds to its result code: the proxy's answer to CONNECT and
// the system's error. Only a transfer that broke changes cause by them.
TEST(HttpErrorConversion, CauseOfACurlFailure) {
  using Cause = HttpError::Cause;
  // Each row gives curl's result code, the proxy's answer to CONNECT and errno. ETIMEDOUT turns a
  // send or receive error into Timeout, even after a 200 CONNECT answer. A 403 or 407 CONNECT
  // answer with no errno makes it Connect. ECONNRESET leaves it Transfer.
  const struct {
    CurlFailure failure;
    Cause cause;
  } cases[] = {
      {{CURLE_RECV_ERROR, 0, ETIMEDOUT}, Cause::Timeout},
      {{CURLE_SEND_ERROR, 0, ETIMEDOUT}, Cause::Timeout},
      {{CURLE_RECV_ERROR, 200, ETIMEDOUT}, Cause::Timeout},
      {{CURLE_RECV_ERROR, 403, 0}, Cause::Connect},
      {{CURLE_RECV_ERROR, 407, 0}, Cause::Connect},
      {{CURLE_RECV_ERROR, 0, ECONNRESET}, Cause::Transfer},
      {{CURLE_RECV_ERROR, 200, ECONNRESET}, Cause::Transfer},
      {{CURLE_PARTIAL_FILE, 0, 0}, Cause::Transfer},
      {{CURLE_GOT_NOTHING, 0, 0}, Cause::Transfer},
      {{CURLE_OPERATION_TIMEDOUT, 0, 0}, Cause::Timeout},
      {{CURLE_COULDNT_CONNECT, 0, ECONNREFUSED}, Cause::Connect},
      {{CURLE_URL_MALFORMAT, 0, 0}, Cause::Request},
  };
  for (const auto& c : cases) {
    // The message prints all three fields, since the rows have no names.
    EXPECT_EQ(cause_of(c.failure), c.cause)
        << "code " << c.failure.code << " connect " << c.failure.connect_code << " errno " << c.failure.os_errno;
  }
}

}  // namespace
}  // namespace tessarindle::platform::http
