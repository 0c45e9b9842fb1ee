/*
 * Exercises sign-in, renewal and sign-out against fake servers and checks how each answer becomes
 * a session or an error, and what gets logged. handle_auth_response is tested alone under a fixed
 * clock: it logs every answer at INFO, builds a Session from a strictly read 200 body, and maps
 * failure statuses to errors with a WARN line carrying the body. auth_login, auth_refresh and
 * auth_logout post to the backend first and go to the hosted service only when the backend answers
 * 404, so each test reads back the requests both fakes received. A raw socket server at the end
 * checks the order of headers on the wire.
 */
#include "services/auth_service.hpp"

#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_backend/fake_backend.hpp"
#include "log_capture.hpp"
#include "loopback.hpp"
#include "platform/json/strict.hpp"
#include "platform/system/clock.hpp"
#include "services/hosted_auth.hpp"

namespace tessarindle::services::auth_service {
namespace {

using platform::http::HttpError;
using platform::http::Response;
using test_support::FakeBackend;

// Fixed clock reading, in seconds, for every AuthAnswers test; expected expiries are computed from
// it.
constexpr std::int64_t kNow = 1'800'000'000;
// A well-formed success body; its expires_in of 3600 gives expires_at kNow + 3600.
constexpr const char* kGood =
    R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"user":{"id":"u1","email":"a@b.c"}})";

// Same body as kGood with expires_in replaced by the raw JSON text given, so fractional, quoted,
// null or out-of-range values can be written literally.
std::string answer_with_expiry(const std::string& expires_in) {
  return R"({"access_token":"at","refresh_token":"rt","expires_in":)" + expires_in +
         R"(,"user":{"id":"u1","email":"a@b.c"}})";
}

Response response(long status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

class AuthAnswers : public ::testing::Test {
 protected:
  // Pins the clock for the fixture's lifetime; a test may stack a further Override on top, as
  // AClockBefore1970CountsAsZero does.
  platform::clock::Override clock{[] { return platform::clock::TimePoint(std::chrono::seconds(kNow)); }};
  // Collects the log lines written while it lives, so expectations see only this test's output.
  test_support::LogCapture log;
};

TEST_F(AuthAnswers, SuccessBuildsTheSessionFromTheClockAndTheAnswer) {
  auto session = handle_auth_response(response(200, kGood), "backend_login");
  ASSERT_TRUE(session) << session.error().message();
  // Fields are built as access token, refresh token, email, user id, then the absolute expiry
  // taken from the clock plus expires_in.
  EXPECT_EQ(*session, (Session{"at", "rt", "a@b.c", "u1", kNow + 3600}));
  // A success logs only the INFO line, with the source label passed in; no WARN follows.
  EXPECT_EQ(log.lines(), std::vector<std::string>{R"( INFO auth_response source="backend_login" status=200)"});
}

TEST_F(AuthAnswers, ExpiryArithmetic) {
  // expires_in is added to the clock as is: -60 puts the expiry in the past, 0 makes it now, and
  // INT64_MAX wraps, so the expected value is the sum taken modulo 2^64 and read back as signed.
  const struct {
    const char* expires_in;
    std::int64_t expected;
  } cases[] = {
      {"-60", kNow - 60},
      {"0", kNow},
      {"9223372036854775807", static_cast<std::int64_t>(static_cast<std::uint64_t>(kNow) + INT64_MAX)},
  };
  for (const auto& c : cases) {
    auto session = handle_auth_response(response(200, answer_with_expiry(c.expires_in)), "backend_login");
    ASSERT_TRUE(session) << c.expires_in;
    EXPECT_EQ(session->expires_at, c.expected) << c.expires_in;
  }
  // Confirms that the wrapped sum comes out negative rather than being clamped.
  EXPECT_LT(handle_auth_response(response(200, answer_with_expiry("9223372036854775807")), "x")->expires_at, 0);
}

TEST_F(AuthAnswers, AClockBefore1970CountsAsZero) {
  platform::clock::Override before{[] { return platform::clock::TimePoint(std::chrono::seconds(-86'400)); }};
  // The clock reads one day before the epoch, yet expires_at equals expires_in alone, so a
  // negative clock is taken as 0 before the addition.
  EXPECT_EQ(handle_auth_response(response(200, kGood), "backend_login")->expires_at, 3600);
}

TEST_F(AuthAnswers, UnreadableSuccessBodiesAreNetworkErrors) {
  // Each body breaks one rule of the strict reading: a missing or non-object user, a missing, null
  // or non-string field, a repeated key, an expires_in that is written with a decimal point or
  // exponent, quoted, null or one past INT64_MAX, trailing text, an empty body, and a top level
  // that is not an object.
  const std::string bodies[] = {
      R"({"access_token":"at","refresh_token":"rt","expires_in":3600})",
      R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"user":{"id":"u1"}})",
      R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"user":{"id":"u1","email":null}})",
      R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"user":{"id":7,"email":"a@b.c"}})",
      R"({"access_token":"at","access_token":"at","refresh_token":"rt","expires_in":3600,"user":{"id":"u1","email":"a@b.c"}})",
      R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"user":"u1"})",
      R"({"access_token":null,"refresh_token":"rt","expires_in":3600,"user":{"id":"u1","email":"a@b.c"}})",
      answer_with_expiry("3600.0"),
      answer_with_expiry("3.6e3"),
      answer_with_expiry("\"3600\""),
      answer_with_expiry("null"),
      answer_with_expiry("9223372036854775808"),
      std::string(kGood) + " trailing",
      "",
      "[]",
  };
  for (const auto& body : bodies) {
    auto session = handle_auth_response(response(200, body), "backend_login");
    ASSERT_FALSE(session) << body;
    // Every one of them maps to the same network error, whatever the flaw.
    EXPECT_EQ(session.error(), AppError::network("Upload interrupted. Check your connection and try again.")) << body;
  }
  // Only 200 counts as success: a 204 with an empty body also fails.
  EXPECT_FALSE(handle_auth_response(response(204, ""), "backend_login"));
  Response cut = response(200, "{\"access");
  // A body error on a 200 fails the answer even though partial text is present, with the same
  // message.
  cut.body_error = HttpError(HttpError::Cause::Transfer, "cut");
  EXPECT_EQ(handle_auth_response(cut, "backend_login").error().message(),
            "Upload interrupted. Check your connection and try again.");
}

TEST_F(AuthAnswers, ExtraKeysAreSkippedAtBothLevels) {
  // Unknown keys at the top level and inside user, including nested objects and arrays, are
  // skipped; the email is kept exactly as sent, case included.
  auto session = handle_auth_response(
      response(200, R"({"token_type":"bearer","expires_at":1,"access_token":"at","refresh_token":"rt",)"
                    R"("expires_in":10,"user":{"aud":"x","id":"u1","email":"A@B.C","role":{"n":[1]}}})"),
      "supabase_refresh");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->email, "A@B.C");
}

TEST_F(AuthAnswers, FailureStatusesMapAndLogTheBody) {
  // 400 and 401 are rejections, 502 to 504 are outages, and every other non-200 status, 500 and
  // 505 included, falls into the unexpected-response case.
  const struct {
    long status;
    AppError error;
    const char* event;
  } cases[] = {
      {400, AppError::auth("Incorrect email or password.", true), "auth_rejected"},
      {401, AppError::auth("Incorrect email or password.", true), "auth_rejected"},
      {502, AppError::network("Tessarindle is temporarily unavailable. Try again in a few minutes."), "auth_service_unavailable"},
      {503, AppError::network("Tessarindle is temporarily unavailable. Try again in a few minutes."), "auth_service_unavailable"},
      {504, AppError::network("Tessarindle is temporarily unavailable. Try again in a few minutes."), "auth_service_unavailable"},
      {404, AppError::auth("Unable to sign in. Try again.", true), "auth_unexpected_response"},
      {429, AppError::auth("Unable to sign in. Try again.", true), "auth_unexpected_response"},
      {500, AppError::auth("Unable to sign in. Try again.", true), "auth_unexpected_response"},
      {505, AppError::auth("Unable to sign in. Try again.", true), "auth_unexpected_response"},
      {302, AppError::auth("Unable to sign in. Try again.", true), "auth_unexpected_response"},
  };
  for (const auto& c : cases) {
    // A capture scoped to one case, so each case's lines are checked on their own.
    test_support::LogCapture own;
    auto session = handle_auth_response(response(c.status, "no\nway"), "supabase_refresh");
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), c.error) << c.status;
    const std::string status = std::to_string(c.status);
    // Every failure logs the INFO line and then a WARN named for its case; the body is logged as
    // received, newline included.
    EXPECT_EQ(own.lines(), (std::vector<std::string>{
                               R"( INFO auth_response source="supabase_refresh" status=)" + status,
                               std::string(" WARN ") + c.event + R"( source="supabase_refresh" status=)" + status +
                                   " body=no\nway"}))
        << c.status;
  }
}

TEST_F(AuthAnswers, LoggedBodyIsCutByCharactersAndEmptyWhenUnreadable) {
  std::string long_text;
  // 1000 two-byte characters, 2000 bytes in all.
  for (int i = 0; i < 1000; ++i) long_text += "\xc3\xa9";  // é
  (void)handle_auth_response(response(401, long_text), "backend_login");
  Response broken = response(503, "partial");
  // A transfer error on a 503 still yields the outage error, chosen by status alone.
  broken.body_error = HttpError(HttpError::Cause::Transfer, "cut");
  EXPECT_EQ(handle_auth_response(broken, "backend_login").error().message(),
            "Tessarindle is temporarily unavailable. Try again in a few minutes.");
  const auto lines = log.lines();
  // Two answers, each giving an INFO line followed by a WARN line.
  ASSERT_EQ(lines.size(), 4u);
  // The logged body keeps the first 600 bytes, which here are 300 whole characters.
  EXPECT_EQ(lines[1], R"( WARN auth_rejected source="backend_login" status=401 body=)" + long_text.substr(0, 600));
  // When the body could not be read in full, the WARN line carries an empty body rather than the
  // partial text.
  EXPECT_EQ(lines[3], R"( WARN auth_service_unavailable source="backend_login" status=503 body=)");
}

// The backend and the hosted service, each a fake of its own.
class AuthRequests : public ::testing::Test {
 protected:
  FakeBackend backend;
  FakeBackend hosted;
  // Points the hosted service at the second fake with a key; declared after hosted so its base URL
  // exists when this is built.
  hosted_auth::Override settings{{hosted.base_url(), "public-key"}};
  ClientHandle client = *platform::http::Client::create();
  test_support::LogCapture log;
};

TEST_F(AuthRequests, BackendNotFoundFallsBackToTheHostedServiceOnce) {
  hosted.answer("POST", "/auth/v1/token", {.status = 200, .body = kGood});
  // Quote, backslash, a control byte and multi-byte text check that the request body escapes what
  // JSON requires and passes the rest through.
  const std::string email = "q\"uo\\te\x01@\xc3\xa9xample.test";
  const std::string password = " p\"\\\n\xe2\x82\xac ";
  auto session = auth_login(client, backend.base_url(), email, password);
  ASSERT_TRUE(session) << session.error().message();

  // The backend fake has no login route, so it answers 404 and the same body is then forwarded to
  // the hosted token endpoint.
  ASSERT_EQ(backend.requests().size(), 1u);
  const auto sent = backend.requests()[0];
  EXPECT_EQ(sent.target, "/api/v1/auth/login");
  // Sign-in sends no Authorization header to the backend.
  EXPECT_FALSE(sent.header("Authorization"));
  const auto forwarded = hosted.requests();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].target, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(forwarded[0].header("apikey"), "public-key");
  EXPECT_EQ(forwarded[0].header("Content-Type"), "application/json");
  EXPECT_EQ(forwarded[0].body, sent.body);
  // Compact, in member order, valid JSON holding exactly what was typed.
  EXPECT_EQ(sent.body, nlohmann::ordered_json({{"email", email}, {"password", password}}).dump());
  auto body = platform::json::parse_strict(sent.body);
  ASSERT_TRUE(body) << sent.body;
  EXPECT_EQ(body->at("email"), email);
  EXPECT_EQ(body->at("password"), password);
  // Only the answer that was handled is logged.
  EXPECT_EQ(log.lines(), std::vector<std::string>{R"( INFO auth_response source="supabase_login" status=200)"});
}

TEST_F(AuthRequests, RenewalUsesItsOwnRoutesAndLabels) {
  // The hosted 400 goes through the same mapping as any answer, so a failed renewal reports the
  // sign-in rejection text.
  hosted.answer("POST", "/auth/v1/token", {.status = 400, .body = "{}"});
  auto session = auth_refresh(client, backend.base_url(), "");
  EXPECT_EQ(session.error(), AppError::auth("Incorrect email or password.", true));
  EXPECT_EQ(backend.requests().at(0).target, "/api/v1/auth/refresh");
  // An empty refresh token is still sent, as an empty JSON string.
  EXPECT_EQ(backend.requests().at(0).body, R"({"refresh_token":""})");
  EXPECT_EQ(hosted.requests().at(0).target, "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(log.lines().at(0), R"( INFO auth_response source="supabase_refresh" status=400)");
}

TEST_F(AuthRequests, AnAnswerEchoingTheRequestNeverPutsItsSecretInTheLog) {
  const std::string password = "pa\"ss\\word";
  const std::string sent = nlohmann::ordered_json({{"email", "a@b.c"}, {"password", password}}).dump();
  // The 401 body echoes the request JSON and then the password raw; both appearances must be
  // replaced.
  backend.answer("POST", "/api/v1/auth/login", {.status = 401, .body = "you sent " + sent + " raw=" + password});
  hosted.answer("POST", "/auth/v1/token", {.status = 503, .body = "refresh_token=rt-secret"});
  EXPECT_FALSE(auth_login(client, backend.base_url(), "a@b.c", password));
  EXPECT_FALSE(auth_refresh(client, backend.base_url(), "rt-secret"));  // backend 404, hosted 503
  const auto lines = log.lines();
  // Login logs INFO and WARN for the backend 401; renewal's backend 404 is not logged, so its
  // hosted 503 gives the last two entries.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], R"( WARN auth_rejected source="backend_login" status=401 )"
                      R"(body=you sent {"email":"a@b.c","password":"[redacted]"} raw=[redacted])");
  // The refresh token is redacted in the hosted answer's body as well.
  EXPECT_EQ(lines[3], R"( WARN auth_service_unavailable source="supabase_refresh" status=503 body=refresh_token=[redacted])");
}

TEST_F(AuthRequests, OnlyTheBackendsNotFoundReachesTheHostedService) {
  const int statuses[] = {200, 401, 405, 500};
  // None of these statuses is 404, so every call stops at the backend.
  for (int status : statuses) backend.answer("POST", "/api/v1/auth/login", {.status = status, .body = kGood});
  for (std::size_t i = 0; i < std::size(statuses); ++i) (void)auth_login(client, backend.base_url(), "a@b.c", "pw");
  EXPECT_EQ(backend.requests().size(), std::size(statuses));
  EXPECT_TRUE(hosted.requests().empty());
}

TEST_F(AuthRequests, AHostedNotFoundIsFinal) {
  // Neither fake has a route, so both answer 404; the hosted 404 maps to the unexpected-response
  // error with no further attempt.
  auto both_missing = auth_login(client, backend.base_url(), "a@b.c", "pw");
  EXPECT_EQ(both_missing.error(), AppError::auth("Unable to sign in. Try again.", true));
  EXPECT_EQ(hosted.requests().size(), 1u);
  EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(AuthRequests, TransportFailuresNeverReachTheHostedService) {
  // A connection that cannot be made maps to the can't-reach error.
  auto unreachable = auth_login(client, "http://127.0.0.1:1", "a@b.c", "pw");
  EXPECT_EQ(unreachable.error(), AppError::network("Can't reach Tessarindle. Check your internet connection."));
  // An empty base URL fails differently and maps to the interrupted-upload error.
  auto empty = auth_login(client, "", "a@b.c", "pw");
  EXPECT_EQ(empty.error(), AppError::network("Upload interrupted. Check your connection and try again."));
  EXPECT_TRUE(hosted.requests().empty());
}

// A backend whose 404 trickles its body (a misconfigured proxy, a captive
// portal) holds back neither the hosted request nor the sign-out.
TEST_F(AuthRequests, ANotFoundWhoseBodyStallsDelaysNothing) {
  using namespace std::chrono_literals;
  // All three backend routes send a 404 whose body stalls; the calls must act on the status
  // without waiting for the body.
  for (const char* route : {"/api/v1/auth/login", "/api/v1/auth/refresh", "/api/v1/auth/logout"}) {
    backend.answer("POST", route, test_support::stalled_answer(404));
  }
  // Only the token route is answered; the hosted sign-out gets the fake's default 404 but still
  // counts as a request.
  hosted.answer("POST", "/auth/v1/token", {.status = 200, .body = kGood});

  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(auth_login(client, backend.base_url(), "a@b.c", "pw"));
  EXPECT_TRUE(auth_refresh(client, backend.base_url(), "rt"));
  auth_logout(client, backend.base_url(), "at");
  // Five seconds for all three calls shows none of them waited out a stalled body.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(hosted.requests().size(), 3u);
}

TEST_F(AuthRequests, ABaseUrlWithATrailingSlashIsSentAsItStands) {
  // The route is appended to the base URL without merging slashes, so the fake must answer on the
  // doubled path.
  backend.answer("POST", "//api/v1/auth/login", {.status = 200, .body = kGood});
  EXPECT_TRUE(auth_login(client, backend.base_url() + "/", "a@b.c", "pw"));
  EXPECT_EQ(backend.requests().at(0).target, "//api/v1/auth/login");
}

TEST_F(AuthRequests, SignOutRequests) {
  // Answers are registered in the same order the cases run. The hosted sign-out is asked only when
  // the backend says 404 and there is a token to send.
  const struct {
    int backend_status;
    std::optional<std::string> token;
    bool hosted_asked;
  } cases[] = {
      {404, std::nullopt, false}, {404, "at", true}, {200, "at", false}, {401, "at", false}, {500, "at", false},
  };
  for (const auto& c : cases) backend.answer("POST", "/api/v1/auth/logout", {.status = c.backend_status});
  for (const auto& c : cases) {
    const std::size_t hosted_before = hosted.requests().size();
    auth_logout(client, backend.base_url(), c.token);
    const auto sent = backend.requests().back();
    EXPECT_EQ(sent.target, "/api/v1/auth/logout");
    // The token goes to the backend as a Bearer header; with no token the header is absent.
    EXPECT_EQ(sent.header("Authorization"), c.token ? std::optional("Bearer " + *c.token) : std::nullopt);
    const auto forwarded = hosted.requests();
    ASSERT_EQ(forwarded.size() - hosted_before, c.hosted_asked ? 1u : 0u) << c.backend_status;
    // Sign-out sends no Content-Type in any case.
    EXPECT_FALSE(sent.header("Content-Type"));
    if (c.hosted_asked) {
      EXPECT_EQ(forwarded.back().target, "/auth/v1/logout");
      EXPECT_EQ(forwarded.back().header("apikey"), "public-key");
      EXPECT_EQ(forwarded.back().header("Authorization"), "Bearer at");
    }
  }
  const std::size_t hosted_before = hosted.requests().size();
  auth_logout(client, "http://127.0.0.1:1", "at");  // unreachable: nothing else happens
  EXPECT_EQ(hosted.requests().size(), hosted_before);
}

// Answers every request with 400 "{}" and keeps each request's header names
// in the order they were sent, read from the raw bytes.
class RawHeaderServer {
 public:
  RawHeaderServer() {
    // With no socket or a failed listen no thread starts, and requests() stays empty.
    if (socket_.fd < 0 || ::listen(socket_.fd, 4) != 0) return;
    // The loop ends only when accept fails, which the destructor brings about with shutdown.
    thread_ = std::jthread([this] {
      for (;;) {
        const int connection = ::accept(socket_.fd, nullptr, nullptr);
        if (connection < 0) return;
        {
          // Kept before the answer goes out: the caller may look as soon as it has one.
          const std::lock_guard lock(mutex_);
          requests_.push_back(header_names(read_head(connection)));
        }
        constexpr std::string_view kAnswer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)::send(connection, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
        ::close(connection);
      }
    });
  }
  // thread_ is the last member, so it is joined right after this body and before socket_ is
  // destroyed.
  ~RawHeaderServer() { ::shutdown(socket_.fd, SHUT_RDWR); }  // wakes the accept

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(socket_.port); }
  std::vector<std::vector<std::string>> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // The request line and headers; the body is read too and dropped.
  static std::string read_head(int connection) {
    std::string raw;
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    char buffer[4096];
    // Reads until the blank line after the headers is seen and then until Content-Length bytes of
    // body follow; a closed or failed connection stops it early.
    while (head_end == std::string::npos || raw.size() < head_end + 4 + body_length) {
      const auto received = ::recv(connection, buffer, sizeof buffer, 0);
      if (received <= 0) break;
      raw.append(buffer, static_cast<std::size_t>(received));
      // The header end is searched for only until found; the 4 above skips the CRLF pair of the
      // blank line.
      if (head_end == std::string::npos && (head_end = raw.find("\r\n\r\n")) != std::string::npos) {
        const auto length = raw.find("\r\nContent-Length: ");
        // 18 is the length of CRLF plus "Content-Length: ", so stoul starts at the digits; the
        // match is case-sensitive and counts only inside the head.
        if (length < head_end) body_length = std::stoul(raw.substr(length + 18));
      }
    }
    // If no header end was found, npos makes this return everything received.
    return raw.substr(0, head_end);
  }

  static std::vector<std::string> header_names(const std::string& head) {
    std::vector<std::string> names;
    // Each CRLF starts a header line, so the request line, with none before it, is skipped, and
    // the last header runs to the end of the head.
    for (auto line = head.find("\r\n"); line != std::string::npos; line = head.find("\r\n", line + 2)) {
      // The name runs from after the CRLF to the next colon, so "apikey: public-key" gives
      // "apikey".
      names.push_back(head.substr(line + 2, head.find(':', line) - line - 2));
    }
    return names;
  }

  test_support::LoopbackSocket socket_;
  // Guards requests_ between the server thread and requests().
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> requests_;
  std::jthread thread_;
};

TEST(HostedRequests, HeadersGoInTheirOrderAndSignOutHasNoContentType) {
  FakeBackend backend;  // 404 on every route: each call reaches the hosted service
  RawHeaderServer hosted;
  hosted_auth::Override settings{{hosted.base_url(), "public-key"}};
  ClientHandle client = *platform::http::Client::create();

  (void)auth_login(client, backend.base_url(), "a@b.c", "pw");
  (void)auth_refresh(client, backend.base_url(), "rt");
  auth_logout(client, backend.base_url(), "at");

  using Names = std::vector<std::string>;
  // Sign-in and renewal send apikey before Content-Type; sign-out sends apikey then Authorization
  // and no Content-Type.
  const std::vector<Names> expected = {{"apikey", "Content-Type"}, {"apikey", "Content-Type"}, {"apikey", "Authorization"}};
  const auto received = hosted.requests();
  ASSERT_EQ(received.size(), expected.size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    Names set_here;
    // Other headers the client adds are ignored; only the order of these three is compared.
    for (const auto& name : received[i]) {
      if (name == "apikey" || name == "Content-Type" || name == "Authorization") set_here.push_back(name);
    }
    EXPECT_EQ(set_here, expected[i]) << "request " << i;
  }
}

}  // namespace
}  // namespace tessarindle::services::auth_service
