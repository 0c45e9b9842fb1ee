// What the HTTP client's failures become for the user, through
// app_error_from_http_error.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/self_signed_certificate.hpp"
#include "platform/http/client.hpp"
#include "loopback.hpp"

namespace tessarindle::platform::http {
namespace {

using test_support::Answer;
using test_support::FakeBackend;
using test_support::SelfSignedCertificate;

AppError network(std::string_view message) { return AppError::network(std::string(message)); }

using test_support::LoopbackSocket;

// Accepts one connection, reads the request and closes without answering.
class SilentServer {
 public:
  SilentServer() {
    if (socket_.fd < 0 || ::listen(socket_.fd, 1) != 0) return;
    thread_ = std::jthread([fd = socket_.fd] {
      const int connection = ::accept(fd, nullptr, nullptr);
      if (connection < 0) return;
      char buffer[4096];
      (void)::recv(connection, buffer, sizeof(buffer), 0);
      ::close(connection);
    });
  }

  // Wakes the accept when no client came.
  ~SilentServer() {
    if (socket_.fd >= 0) ::shutdown(socket_.fd, SHUT_RDWR);
  }

  int port() const { return socket_.port; }

 private:
  LoopbackSocket socket_;
  std::jthread thread_;
};

TEST(HttpErrorConversion, FailedSends) {
  auto certificate = SelfSignedCertificate::create();
  ASSERT_TRUE(certificate) << certificate.error();
  FakeBackend untrusted(certificate->files());
  SilentServer silent;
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
    ASSERT_FALSE(sent) << "status " << sent->status;
    EXPECT_EQ(sent.error().cause(), c.cause) << sent.error().text();
    EXPECT_EQ(app_error_from_http_error(sent.error()), network(c.message));
  }
  client.reset();
  EXPECT_TRUE(untrusted.requests().empty());
}

TEST(HttpErrorConversion, BodyCutShortIsAnErrorOfTheResponse) {
  FakeBackend backend;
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
  EXPECT_EQ(sent->text(), "");
}

TEST(HttpErrorConversion, ErrorsMadeByCallers) {
  struct Case {
    HttpError::Cause cause;
    std::string_view message;
  };
  for (const Case& c : {Case{HttpError::Cause::Body, kInterrupted}, Case{HttpError::Cause::Timeout, kCantReach}}) {
    EXPECT_EQ(app_error_from_http_error(HttpError(c.cause, "detail")), network(c.message));
  }
}

}  // namespace
}  // namespace tessarindle::platform::http
