// The HTTP client against the fake backend: what the server receives and
// what the caller gets back.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "error.hpp"
#include "fake_backend/fake_backend.hpp"
#include "platform/http/client.hpp"

namespace tessarindle::platform::http {
namespace {

using test_support::Answer;
using test_support::FakeBackend;

// Each test gets its own FakeBackend and Client; tests send through client_ and then check what
// the server got through backend_.requests(), which keeps every request in the order it arrived.
class HttpClientTest : public ::testing::Test {
 protected:
  // Adds the path straight after the backend's base URL with nothing in between, so paths must
  // begin with a slash: "/one" becomes base_url() + "/one".
  std::string url(const std::string& path) const { return backend_.base_url() + path; }

  // Only the URL is set, so the method, body and headers are Request's defaults.
  std::expected<Response, HttpError> get(const std::string& path) { return client_->send(Request{.url = url(path)}); }

  // Declared first: the client closes its connections before the backend stops.
  FakeBackend backend_;
  // If create() reports a failure, value() throws during fixture setup, so no test runs with an
  // empty client.
  std::shared_ptr<Client> client_ = Client::create().value();
};

// Views the characters as bytes without copying; the span points into text, so the string must
// outlive any request built from it.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

TEST_F(HttpClientTest, JsonBodyArrivesAsWrittenWithItsContentType) {
  // ordered_json keeps keys in insertion order, so dump() writes zeta before alpha and b before a;
  // the ASSERT pins this exact text so the server's body can be compared byte for byte.
  nlohmann::ordered_json document = {{"zeta", 1}, {"alpha", "two words"}, {"nested", {{"b", true}, {"a", nullptr}}}};
  const std::string text = document.dump();
  ASSERT_EQ(text, R"({"zeta":1,"alpha":"two words","nested":{"b":true,"a":null}})");
  backend_.answer("POST", "/api/v1/auth/login", Answer{.status = 200, .body = "{}"});

  // The Content-Type check below shows that json_body sends its text as application/json.
  const auto sent = client_->send(Request{.method = "POST", .url = url("/api/v1/auth/login"), .body = json_body(text)});

  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->status, 200);
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, text);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The client adds no User-Agent header of its own; header() gives nullopt when a header is
  // absent.
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
}

TEST_F(HttpClientTest, SendsBearerTokenAndExtraHeaders) {
  // bearer_token arrives as "Authorization: Bearer access-token-1", and each extra header arrives
  // under its own name and value.
  const auto sent = client_->send(Request{.url = url("/api/v1/graphs"),
                                          .bearer_token = "access-token-1",
                                          .headers = {{"X-Graph-Id", "graph-7"}}});

  ASSERT_TRUE(sent) << sent.error().text();
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-token-1");
  EXPECT_EQ(requests[0].header("X-Graph-Id"), "graph-7");
}

TEST_F(HttpClientTest, MethodsAreSentAsNamed) {
  struct Case {
    std::string method;
    // monostate stands for no body; received_body is what the server should record, so it is empty
    // for GET, HEAD, POST and DELETE here.
    std::variant<std::monostate, TextBody, FilePart> body;
    std::string received_body;
  };
  const std::vector<Case> cases = {
      {"GET", {}, ""},
      {"HEAD", {}, ""},
      {"POST", {}, ""},
      {"DELETE", {}, ""},
      {"PUT", json_body("[1]"), "[1]"},
      {"PATCH", json_body("{}"), "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Requests build up across the loop, so requests().back() is the one this case just sent.
    backend_.answer(c.method, "/thing", Answer{.status = 204});
    const auto sent = client_->send(Request{.method = c.method, .url = url("/thing"), .body = c.body});
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(sent->status, 204);
    const auto last = backend_.requests().back();
    EXPECT_EQ(last.method, c.method);
    EXPECT_EQ(last.body, c.received_body);
  }
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
  ASSERT_TRUE(get("/one"));
  ASSERT_TRUE(get("/two"));

  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The same client port on both requests shows the second went over the first's TCP connection
  // rather than a new one.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

TEST_F(HttpClientTest, FollowsRedirects) {
  // The Location is a relative path; the client follows it by itself, so the caller sees only the
  // final 200 and its body.
  backend_.answer("GET", "/old", Answer{.status = 302, .headers = {{"Location", "/new"}}});
  backend_.answer("GET", "/new", Answer{.status = 200, .body = "moved here"});

  const auto sent = get("/old");

  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->status, 200);
  EXPECT_EQ(sent->body, "moved here");
}

TEST_F(HttpClientTest, FilePartArrivesAsTheOnlyFormPart) {
  // The explicit length keeps the embedded NUL byte that a C-string constructor would stop at; the
  // 0xff byte, the CRLFs and the boundary-like line check that the part's content is framed by the
  // real boundary and not cut at these bytes.
  const std::string content("%PDF\0\xff\r\n--boundary-like\r\n", 26);
  // The name mixes a quote, a backslash, a newline and non-ASCII UTF-8; the literal is split
  // because "b" and "e" are hex digits and would otherwise run on into the \x9c escape.
  const std::string filename = "say \"hi\" back\\slash\nnext line \xc3\x9c" "ber-\xe6\x97\xa5\xe6\x9c\xac.pdf";
  backend_.answer("POST", "/api/v1/files/upload", Answer{.status = 201, .body = "{}"});

  const auto sent = client_->send(Request{
      .method = "POST",
      .url = url("/api/v1/files/upload"),
      .body = FilePart{.field = "file", .filename = filename, .content_type = "application/pdf", .bytes = bytes_of(content)}});

  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->status, 201);
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The boundary is generated by the client, so only the prefix up to it is checked.
  EXPECT_TRUE(requests[0].header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(requests[0].files.size(), 1u);
  const auto& file = requests[0].files[0];
  EXPECT_EQ(file.field, "file");
  // The server's parser keeps the escapes as they were written.
  EXPECT_EQ(file.filename, "say \\\"hi\\\" back\\\\slash%0Anext line \xc3\x9c" "ber-\xe6\x97\xa5\xe6\x9c\xac.pdf");
  EXPECT_EQ(file.content_type, "application/pdf");
  // The content arrives unchanged, NUL, 0xff and boundary-like line included.
  EXPECT_EQ(file.content, content);
}

TEST_F(HttpClientTest, FilePartIsSentAgainAfterARedirectThatKeepsTheBody) {
  // A 307 keeps both the method and the body, so the client must send the whole part again to the
  // new location; the second recorded request must carry all 100000 bytes.
  backend_.answer("POST", "/api/v1/files/upload", Answer{.status = 307, .headers = {{"Location", "/api/files/upload"}}});
  backend_.answer("POST", "/api/files/upload", Answer{.status = 200, .body = "{}"});
  const std::string content(100000, 'x');

  const auto sent = client_->send(Request{
      .method = "POST",
      .url = url("/api/v1/files/upload"),
      .body = FilePart{.field = "file", .filename = "a.txt", .content_type = "text/plain", .bytes = bytes_of(content)}});

  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->status, 200);
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(requests[1].files.size(), 1u);
  EXPECT_EQ(requests[1].files[0].content, content);
}

// Each request would change what goes on the wire if sent as written (a CR or LF adding a header
// line, a space inside a token), so send must refuse it with Cause::Request before connecting; the
// empty request log at the end confirms nothing reached the server.
TEST_F(HttpClientTest, RequestsThatCannotBeSentAsTheyStandSendNothing) {
  // Builds an upload that differs between cases only in its content type.
  const auto part = [](std::string content_type) {
    return FilePart{.field = "file", .filename = "a.pdf", .content_type = std::move(content_type), .bytes = bytes_of("x")};
  };
  struct Case {
    std::string name;
    Request request;
  };
  const std::vector<Case> cases = {
      {"invalid MIME type", Request{.method = "POST", .url = url("/u"), .body = part("pdf")}},
      {"MIME type with a line break", Request{.method = "POST", .url = url("/u"), .body = part("text/plain\r\nX-Injected: 1")}},
      {"header value with a line break", Request{.url = url("/u"), .headers = {{"X-Graph-Id", "g\r\nX-Injected: 1"}}}},
      {"header name that is not a token", Request{.url = url("/u"), .headers = {{"X Graph", "g"}}}},
      {"bearer token with a line break", Request{.url = url("/u"), .bearer_token = "token\nX-Injected: 1"}},
      {"body content type with a line break", Request{.method = "POST", .url = url("/u"), .body = TextBody{"text/plain\nX: 1", "x"}}},
      {"method that is not a token", Request{.method = "GET /x", .url = url("/u")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = client_->send(c.request);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().cause(), HttpError::Cause::Request);
  }
  EXPECT_TRUE(backend_.requests().empty());
}

TEST(HttpMimeType, Validity) {
  // The valid types cover a +xml suffix, a long vendor subtype, parameters with and without spaces
  // around the semicolon, and a quoted value holding an escaped quote.
  for (const char* valid : {"application/pdf", "image/svg+xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                            "text/plain; charset=utf-8", "text/plain;charset=\"a \\\" b\"", "multipart/mixed ; boundary=x ;a=b"}) {
    EXPECT_TRUE(is_valid_mime_type(valid)) << valid;
  }
  // The invalid ones cover a missing type or subtype, spaces inside or at the end, a dangling
  // semicolon, a parameter without a value, an unclosed quote, line breaks, non-ASCII bytes and a
  // third segment.
  for (const char* invalid : {"", "pdf", "text/", "/plain", "text/pl ain", "text/plain ", "text/plain;", "text/plain; charset",
                              "text/plain; charset=", "text/plain; charset=\"open", "text/plain\r\n", "text/plain\n; a=b", "t\xc3\xa9xt/plain",
                              "text/plain/extra"}) {
    EXPECT_FALSE(is_valid_mime_type(invalid)) << invalid;
  }
}

TEST_F(HttpClientTest, ErrorStatusIsAResponseWithItsBodyAndHeaders) {
  // A 500 is not a failure of send: the caller gets a Response with its status, body and headers.
  // body_error stays empty because the body arrived whole.
  backend_.answer("GET", "/fails", Answer{.status = 500, .body = R"({"detail":"boom"})", .headers = {{"Retry-After", "3"}}});

  const auto sent = get("/fails");

  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->status, 500);
  EXPECT_EQ(sent->read_body().value(), R"({"detail":"boom"})");
  EXPECT_FALSE(sent->body_error);
  const auto has = [&](std::string_view name, std::string_view value) {
    return std::ranges::any_of(sent->headers, [&](const Header& h) { return h.name == name && h.value == value; });
  };
  EXPECT_TRUE(has("Retry-After", "3"));
  // The Answer sets no content type, so this application/json header comes from the fake backend's
  // default.
  EXPECT_TRUE(has("Content-Type", "application/json"));
}

TEST_F(HttpClientTest, UnscriptedRouteAnswers404WithEmptyBody) {
  // No answer() was scripted for this route, so the backend gives 404 with an empty body. It
  // records the path without the query and the target with it.
  const auto sent = get("/nowhere?x=1");

  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->status, 404);
  EXPECT_EQ(sent->body, "");
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/nowhere");
  EXPECT_EQ(requests[0].target, "/nowhere?x=1");
}

TEST_F(HttpClientTest, TextReplacesMalformedUtf8) {
  // The lone 0xff byte is not valid UTF-8, while the two-byte sequence before it is.
  backend_.answer("GET", "/text", Answer{.status = 200, .body = "caf\xc3\xa9 \xff end", .content_type = "text/plain"});

  const auto sent = get("/text");

  ASSERT_TRUE(sent) << sent.error().text();
  // text() keeps the valid sequence and puts the replacement character U+FFFD, encoded as EF BF
  // BD, in place of the bad byte.
  EXPECT_EQ(sent->text(), "caf\xc3\xa9 \xef\xbf\xbd end");
}

// Eight threads share one client, each sending ten requests to its own route. Only an answer whose
// body equals the thread's own number is counted, so a reply delivered to the wrong thread shows
// up as a shortfall.
TEST_F(HttpClientTest, ManyThreadsSendAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 10;
  for (int t = 0; t < kThreads; ++t) {
    backend_.answer("GET", "/thread/" + std::to_string(t), Answer{.status = 200, .body = std::to_string(t)});
  }

  // Each thread writes only its own element, so the counters need no lock.
  std::vector<int> matching(kThreads, 0);
  {
    // The jthreads join when this block ends, so every count is final before the checks below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRequestsEach; ++i) {
          const auto sent = get("/thread/" + std::to_string(t));
          if (sent && sent->status == 200 && sent->body == std::to_string(t)) ++matching[t];
        }
      });
    }
  }

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(matching[t], kRequestsEach) << "thread " << t;
  // 8 × 10 = 80 requests must reach the server, none lost or repeated.
  EXPECT_EQ(backend_.requests().size(), static_cast<std::size_t>(kThreads * kRequestsEach));
}

TEST_F(HttpClientTest, HeldRequestIsAnsweredOnRelease) {
  backend_.answer("GET", "/slow", Answer{.status = 200, .body = "done"});
  // The backend keeps /slow unanswered until release().
  auto hold = backend_.hold("GET", "/slow");

  // sent starts as an error, so if the sender never assigns it the test fails instead of reading
  // an empty Response.
  std::expected<Response, HttpError> sent = std::unexpected(HttpError(HttpError::Cause::Transfer, "not sent"));
  std::jthread sender([&] { sent = get("/slow"); });
  // Waiting until the server holds /slow makes /other go out while that request is still open,
  // which is what the next check depends on.
  hold.wait_until_held();
  ASSERT_TRUE(get("/other"));  // the held request keeps nothing else waiting
  hold.release();
  sender.join();

  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->body, "done");
}

// A request with a time limit fails as a time-out once it has passed, while
// the server still holds it; one without a limit waits for the answer.
TEST_F(HttpClientTest, ATimeLimitEndsAHeldRequestAsATimeOut) {
  backend_.answer("POST", "/hung", Answer{.status = 200});
  auto hold = backend_.hold("POST", "/hung");
  const auto started = std::chrono::steady_clock::now();
  // The server holds the request the whole time, so only the 300 ms limit can end this call.
  auto sent = client_->send(Request{.method = "POST", .url = url("/hung"), .time_limit = std::chrono::milliseconds(300)});
  const auto waited = std::chrono::steady_clock::now() - started;
  // Released after send returns, so the backend is no longer holding the request when the fixture
  // tears down.
  hold.release();
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is_timeout()) << sent.error().text();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  // Ten seconds is a loose upper bound: the call must end through its limit, not hang.
  EXPECT_LT(waited, std::chrono::seconds(10));
}

// The 404 that only sends a request on to another route: once its headers
// are in, the request is answered, however slowly its body would follow.
TEST_F(HttpClientTest, AnAnswerWithTheUnreadStatusEndsAtItsHeaders) {
  using namespace std::chrono_literals;
  backend_.answer("GET", "/stalled", test_support::stalled_answer(404));
  backend_.answer("GET", "/kept", Answer{.status = 200, .body = "kept"});
  backend_.answer("GET", "/next", Answer{.status = 200, .body = "next"});

  const auto started = std::chrono::steady_clock::now();
  // unread_status = 404 tells the client not to read a 404's body; the 5 s check shows the call
  // did not wait for the stalled body.
  const auto stalled = client_->send(Request{.url = url("/stalled"), .unread_status = 404});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_TRUE(stalled) << stalled.error().text();
  EXPECT_EQ(stalled->status, 404);
  // No body was read, so read_body() reports an error and text() gives an empty string.
  EXPECT_FALSE(stalled->read_body());
  EXPECT_EQ(stalled->text(), "");

  // Any other status is read as ever.
  const auto kept = client_->send(Request{.url = url("/kept"), .unread_status = 404});
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->read_body().value(), "kept");

  // The connection left mid-answer was dropped, not handed to the next request.
  const auto next = get("/next");
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->read_body().value(), "next");
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // /stalled and /kept came from different ports: the connection left mid-answer was not reused
  // for /kept.
  EXPECT_NE(requests[0].remote_port, requests[1].remote_port);
}

// The most of the process's memory it has held at once, in KiB.
long peak_memory_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is a high-water mark that never falls, so one reading minus an earlier one shows how
  // far the peak rose between them.
  return usage.ru_maxrss;
}

TEST_F(HttpClientTest, ABodyPastTheBoundIsUnreadableAndNotKept) {
  const std::string mebibyte(1 << 20, 'x');
  // 1 MiB repeated 16 times gives 16 MiB on /bound; repeated 256 times it gives 256 MiB on /huge.
  backend_.answer("GET", "/bound", Answer{.status = 200, .body = mebibyte, .body_copies = 16});
  backend_.answer("GET", "/huge", Answer{.status = 200, .body = mebibyte, .body_copies = 256});

  // The 16 MiB body is read in full first, so the peak already includes it before the measurement
  // of /huge starts.
  const auto at_bound = get("/bound");
  ASSERT_TRUE(at_bound) << at_bound.error().text();
  EXPECT_EQ(at_bound->read_body().value().size(), std::size_t{16} << 20);

  const long before = peak_memory_kib();
  const auto huge = get("/huge");
  const long grown = peak_memory_kib() - before;

  ASSERT_TRUE(huge) << huge.error().text();
  EXPECT_EQ(huge->status, 200);
  const auto body = huge->read_body();
  // The status still arrives as 200; only reading the oversized body fails, and that failure
  // converts to the kInterrupted network error.
  ASSERT_FALSE(body);
  EXPECT_EQ(app_error_from_http_error(body.error()), AppError::network(std::string(kInterrupted)));
  // Growth below 128 MiB shows the client did not keep the whole 256 MiB body in memory.
  EXPECT_LT(grown, 128 * 1024) << "KiB";  // far below the 256 MiB sent
}

}  // namespace
}  // namespace tessarindle::platform::http
