// The upload service against the fake backend: routes, the status table, the
// answer reader, retries and their waits, the multipart part and the log.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "loopback.hpp"

#include "fake_backend/fake_backend.hpp"
#include "log_capture.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "services/file_check.hpp"
#include "services/upload_service.hpp"
#include "temp_folder.hpp"

namespace tessarindle::services::upload_service {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test_support::Answer;
using test_support::FakeBackend;
using Waits = std::vector<std::chrono::milliseconds>;

// The versioned route is tried first in each attempt; the older route is tried only after a 404.
constexpr const char* kRoute = "/api/v1/files/upload";
constexpr const char* kOlderRoute = "/api/files/upload";
// The two waits between three attempts, in order; rows that never retry expect none.
const Waits kBothWaits{2000ms, 5000ms};

// The stored file's answer as the server sends it. kStored is the outcome it maps to, with
// graph_id "default" because no graph id is given.
const std::string kStoredBody = R"({"file_id":"f-1","original_name":"stored.pdf","size_bytes":5,"node_key":"n-1"})";
const std::string kStored =
    R"(ok {"file_id":"f-1","filename":"stored.pdf","size_bytes":5,"status":"processing","graph_id":"default","node_key":"n-1"})";
// A {} answer for the file a.pdf.
const std::string kDefaults =
    R"(ok {"file_id":"","filename":"a.pdf","size_bytes":0,"status":"processing","graph_id":"default","node_key":null})";
// The outcome for a transfer that breaks or a success body that cannot be read. A Network error
// has no recoverable field.
const std::string kInterrupted = R"(error {"message":"Upload interrupted. Check your connection and try again.","type":"Network"})";

// Builds the expected Upload error line for a.pdf. Keys appear sorted because that is the order
// nlohmann::json's default object dumps them in.
std::string upload_error(const std::string& message, bool recoverable) {
  return R"(error {"filename":"a.pdf","message":")" + message + R"(","recoverable":)" + (recoverable ? "true" : "false") +
         R"(,"type":"Upload"})";
}

// The outcome as one readable line: the result's or the error's JSON.
std::string outcome(const Result<UploadResult>& result) {
  // The result and the error render into one comparable string, which is why table rows can hold
  // either.
  return result ? "ok " + to_json(*result).dump() : "error " + result.error().to_json().dump();
}

std::vector<std::string> paths(const std::vector<test_support::RecordedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.path);
  return out;
}


// Accepts connections on 127.0.0.1 and closes each one at once, before the
// request is answered: a transfer that breaks without any response.
class DroppingListener {
 public:
  // A negative fd means the loopback socket could not be opened. The thread counts each accepted
  // connection and closes it without reading, so the client sees its connection end with no
  // response.
  DroppingListener() {
    if (socket_.fd < 0 || ::listen(socket_.fd, 16) != 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    thread_ = std::thread([this] {
      // The loop ends when accept returns a negative value, which the destructor's shutdown brings
      // about.
      for (int connection; (connection = ::accept(socket_.fd, nullptr, nullptr)) >= 0;) {
        ++accepted_;
        ::close(connection);
      }
    });
  }
  // Without the shutdown, join would wait forever on the blocked accept.
  ~DroppingListener() {
    ::shutdown(socket_.fd, SHUT_RDWR);  // wakes the blocked accept()
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(socket_.port); }
  // The count is atomic because the listener thread writes it while the test thread reads it.
  int accepted() const { return accepted_; }

 private:
  test_support::LoopbackSocket socket_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Reads each request off the socket exactly as it arrived (after a
// "100 Continue" when the request waits for one) and answers the statuses
// given, in turn, with the body {} on a connection of its own.
class RawRequestServer {
 public:
  // The statuses are answered in turn, and once the list runs out the last status repeats. With
  // {500, 200}, request 1 gets 500, request 2 gets 200, and a third would also get 200.
  explicit RawRequestServer(std::vector<int> statuses) : statuses_(std::move(statuses)) {
    if (socket_.fd < 0 || ::listen(socket_.fd, 4) != 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    thread_ = std::thread([this] {
      for (int connection; (connection = ::accept(socket_.fd, nullptr, nullptr)) >= 0;) {
        // The whole request is read before answering, so the recorded bytes include the full body.
        std::string request = receive(connection);
        std::size_t count = 0;
        {
          // requests() reads this vector from the test thread, so both sides take the mutex.
          const std::lock_guard lock(mutex_);
          requests_.push_back(std::move(request));
          count = requests_.size();
        }
        const int status = statuses_[std::min(count, statuses_.size()) - 1];
        // Connection: close and a two-byte {} body give the client a complete answer, and each
        // request comes on a new connection.
        send_text(connection, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        ::close(connection);
      }
    });
  }
  ~RawRequestServer() {
    ::shutdown(socket_.fd, SHUT_RDWR);  // wakes the blocked accept()
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(socket_.port); }
  int port() const { return socket_.port; }
  std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE in the test process; a
  // failed send is ignored.
  static void send_text(int connection, std::string_view text) { (void)::send(connection, text.data(), text.size(), MSG_NOSIGNAL); }

  // The head, then as many body bytes as its Content-Length announces.
  static std::string receive(int connection) {
    std::string raw;
    std::size_t body_start = std::string::npos;
    // total stays npos until the head has been parsed, so reading continues until the blank line
    // that ends the head arrives.
    std::size_t total = std::string::npos;
    char chunk[65536];
    while (raw.size() < total) {
      const auto n = ::recv(connection, chunk, sizeof chunk, 0);
      // A closed or failed connection ends the read, returning whatever arrived.
      if (n <= 0) break;
      raw.append(chunk, static_cast<std::size_t>(n));
      // Once the head was parsed, further chunks only add body bytes; before that, each chunk is
      // searched again for the end of the head.
      if (body_start != std::string::npos || (body_start = raw.find("\r\n\r\n")) == std::string::npos) continue;
      body_start += 4;
      const std::string head = raw.substr(0, body_start);
      const auto length = head.find("\r\nContent-Length: ");
      // 18 is the length of "\r\nContent-Length: ", and stoul stops at the following "\r". For a
      // 250-byte head announcing 1000 body bytes, total is 1250. With no Content-Length, total
      // equals the head's size and reading stops there.
      total = body_start + (length == std::string::npos ? 0 : std::stoul(head.substr(length + 18)));
      // Answering the Expect header lets the client send the body at once instead of waiting for
      // the interim reply.
      if (head.find("\r\nExpect: 100-continue\r\n") != std::string::npos) send_text(connection, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    return raw;
  }

  test_support::LoopbackSocket socket_;
  const std::vector<int> statuses_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

class UploadService : public ::testing::Test {
 protected:
  std::string path_of(const std::string& name) const { return (folder_ / name).string(); }

  // Written in binary so NULs and CR LF pairs reach the disk unchanged. The default "hello" is the
  // five bytes logged as size_bytes=5.
  std::string file(const std::string& name, const std::string& content = "hello") {
    std::ofstream(path_of(name), std::ios::binary) << content;
    return path_of(name);
  }

  // Uses the token "tok-1", which the tests look for in the Bearer header; no graph id means the
  // default graph.
  Result<UploadResult> upload(const std::string& path, const std::optional<std::string>& graph_id = std::nullopt) {
    return upload_with_retries(path, client, backend->base_url(), "tok-1", graph_id);
  }

  // A new backend and client for the next row of a table; the old client
  // closes its connections before the old backend stops.
  void restart() {
    client.reset();
    backend = std::make_unique<FakeBackend>();
    client = platform::http::Client::create().value();
    // Clearing waits lets each row compare only its own waits; captured log lines are not cleared.
    waits.clear();
  }

  // Declared first: the client closes its connections before the backend stops.
  std::unique_ptr<FakeBackend> backend = std::make_unique<FakeBackend>();
  std::shared_ptr<platform::http::Client> client = platform::http::Client::create().value();
  Waits waits;
  // Records each wait instead of sleeping; waits is declared first, so it exists when this lambda
  // first runs.
  platform::runtime::SleepOverride sleep{[this](std::chrono::milliseconds wait) { waits.push_back(wait); }};
  test_support::LogCapture log;

 private:
  test_support::TempFolder folder_{"upload-service"};
};

// 2xx answers succeed, and 401, 413 and 415 fail at once. 429, every 5xx, the other 4xx codes and
// a 302 without Location are tried three times with both waits, then fail recoverably. Two of them
// are the 429 carrying Retry-After "1", which waits 2 and 5 seconds like the rest, and the 404 on
// both routes, which costs two requests per attempt.
TEST_F(UploadService, TheFinalStatusDecidesTheOutcome) {
  const std::string failed = upload_error("Upload failed. Try again.", true);
  const std::string server = upload_error("Something went wrong on our end. Try again in a moment.", true);
  const std::string too_large = upload_error("Server rejected the file because it's too large.", false);
  const struct {
    const char* name;
    std::vector<Answer> route;  // the versioned route's answers in turn
    std::vector<Answer> older;  // the older route's
    std::string outcome;
    std::size_t requests;
    Waits waits;
  } cases[] = {
      {"200", {{.body = kStoredBody}}, {}, kStored, 1, {}},
      {"299", {{.status = 299, .body = "{}"}}, {}, kDefaults, 1, {}},
      {"401",
       {{.status = 401}},
       {},
       R"(error {"message":"Your session has expired. Please sign in again.","recoverable":true,"type":"Auth"})",
       1,
       {}},
      {"413", {{.status = 413}}, {}, too_large, 1, {}},
      {"415", {{.status = 415}}, {}, upload_error("Server doesn't recognize this file type.", false), 1, {}},
      {"429 with Retry-After",
       {{.status = 429, .headers = {{"Retry-After", "1"}}}},
       {},
       upload_error("Too many uploads. Waiting a moment before retrying...", true),
       3,
       kBothWaits},
      {"500", {{.status = 500}}, {}, server, 3, kBothWaits},
      {"503", {{.status = 503}}, {}, server, 3, kBothWaits},
      {"599", {{.status = 599}}, {}, server, 3, kBothWaits},
      {"400", {{.status = 400}}, {}, failed, 3, kBothWaits},
      {"403", {{.status = 403}}, {}, failed, 3, kBothWaits},
      {"408", {{.status = 408}}, {}, failed, 3, kBothWaits},
      {"302 without Location", {{.status = 302}}, {}, failed, 3, kBothWaits},
      {"404 on both routes", {{.status = 404}}, {{.status = 404}}, failed, 6, kBothWaits},
      {"404, then 413 from the older route", {{.status = 404}}, {{.status = 413}}, too_large, 2, {}},
      {"500 once, then 200", {{.status = 500}, {.body = kStoredBody}}, {}, kStored, 2, {2000ms}},
  };
  // restart gives each row a fresh backend, client and wait list, so the counts cover that row
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    for (const auto& a : c.route) backend->answer("POST", kRoute, a);
    for (const auto& a : c.older) backend->answer("POST", kOlderRoute, a);
    EXPECT_EQ(outcome(upload(file("a.pdf"))), c.outcome);
    EXPECT_EQ(backend->requests().size(), c.requests);
    EXPECT_EQ(waits, c.waits);
  }
}

// The fallback needs no wait. The parsed-response log shows an empty original_name and size 0
// because the answer held only file_id.
TEST_F(UploadService, NotFoundOnTheVersionedRouteFallsBackWithinOneAttempt) {
  backend->answer("POST", kRoute, {.status = 404});
  backend->answer("POST", kOlderRoute, {.body = R"({"file_id":"f-1"})"});

  const auto result = upload(file("a.pdf"));

  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->file_id, "f-1");
  EXPECT_EQ(paths(backend->requests()), (std::vector<std::string>{kRoute, kOlderRoute}));
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             R"( INFO upload_prepared filename="a.pdf" size_bytes=5 mime="application/pdf" graph_id="default")",
                             R"( INFO upload_http_response endpoint="/api/v1/files/upload" status=404 graph_id="default")",
                             R"( INFO upload_http_response endpoint="/api/files/upload" status=200 graph_id="default")",
                             R"( INFO upload_response_parsed filename="a.pdf" file_id="f-1" original_name="" size_bytes=0)",
                         }));
}

// The 404's body never finishes, but the older route is still tried well before five seconds, so
// the status alone decides the fallback.
TEST_F(UploadService, ANotFoundWhoseBodyStallsGoesOnToTheOlderRouteAtOnce) {
  backend->answer("POST", kRoute, test_support::stalled_answer(404));
  backend->answer("POST", kOlderRoute, {.body = "{}"});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(upload(file("a.pdf"))), kDefaults);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// With no answers queued both routes give 404, so each of the three attempts makes a pair of
// requests. A retry warning follows every attempt but the last, and the graph id appears in every
// line.
TEST_F(UploadService, EveryAttemptStartsAgainFromTheVersionedRoute) {
  const auto result = upload(file("a.pdf"), "g-1");  // no answers: both routes 404

  EXPECT_EQ(result.error(), AppError::upload("Upload failed. Try again.", "a.pdf", true));
  EXPECT_EQ(paths(backend->requests()),
            (std::vector<std::string>{kRoute, kOlderRoute, kRoute, kOlderRoute, kRoute, kOlderRoute}));
  EXPECT_EQ(waits, kBothWaits);
  const std::string v1 = R"( INFO upload_http_response endpoint="/api/v1/files/upload" status=404 graph_id="g-1")";
  const std::string old = R"( INFO upload_http_response endpoint="/api/files/upload" status=404 graph_id="g-1")";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             R"( INFO upload_prepared filename="a.pdf" size_bytes=5 mime="application/pdf" graph_id="g-1")",
                             v1, old, R"( WARN upload_retrying filename="a.pdf" attempt=1 Upload failed. Try again.)",
                             v1, old, R"( WARN upload_retrying filename="a.pdf" attempt=2 Upload failed. Try again.)",
                             v1, old,
                         }));
}

// Nothing listens on the closed port, so no response is ever logged. The three attempts leave only
// the two retry warnings and end in the unreachable-backend error.
TEST_F(UploadService, AnUnreachableBackendIsTriedThreeTimes) {
  const auto result = upload_with_retries(file("a.pdf"), client, "http://127.0.0.1:" + std::to_string(test_support::closed_loopback_port()),
                                          "tok-1", std::nullopt);

  EXPECT_EQ(result.error(), AppError::network("Can't reach Tessarindle. Check your internet connection."));
  EXPECT_EQ(waits, kBothWaits);
  const std::string retrying = R"( WARN upload_retrying filename="a.pdf" attempt=)";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             R"( INFO upload_prepared filename="a.pdf" size_bytes=5 mime="application/pdf" graph_id="default")",
                             retrying + "1 Can't reach Tessarindle. Check your internet connection.",
                             retrying + "2 Can't reach Tessarindle. Check your internet connection.",
                         }));
}

// Each accepted connection closes without a response. Three connections mean one request per
// attempt, since a fall back to the older route would have opened more.
TEST_F(UploadService, ABrokenTransferNeverFallsBackToTheOlderRoute) {
  const DroppingListener listener;

  const auto result = upload_with_retries(file("a.pdf"), client, listener.base_url(), "tok-1", std::nullopt);

  EXPECT_EQ(outcome(result), kInterrupted);
  EXPECT_EQ(listener.accepted(), 3);  // one request per attempt
  EXPECT_EQ(waits, kBothWaits);
}

// The answer is cut three bytes into its body. That attempt counts as interrupted and is retried
// after a single wait, and the retrying warning is the third log line.
TEST_F(UploadService, ABodyCutShortIsSentAgain) {
  backend->answer("POST", kRoute, {.body = kStoredBody, .cut_after_body_bytes = 3});
  backend->answer("POST", kRoute, {.body = kStoredBody});

  EXPECT_EQ(outcome(upload(file("a.pdf"))), kStored);
  EXPECT_EQ(paths(backend->requests()), (std::vector<std::string>{kRoute, kRoute}));
  EXPECT_EQ(waits, Waits{2000ms});
  EXPECT_EQ(log.lines().at(2),
            R"( WARN upload_retrying filename="a.pdf" attempt=1 Upload interrupted. Check your connection and try again.)");
}

// Surrounding whitespace, null fields, unknown fields of any type and sizes up to
// 18446744073709551615 are accepted. Empty or non-JSON bodies, a second value, a non-object,
// duplicate keys, negative, fractional, out-of-range or quoted sizes, and wrongly typed fields are
// rejected. Rejection counts as an interrupted transfer and is retried.
TEST_F(UploadService, ReadsTheSuccessBodyStrictly) {
  const struct {
    std::string body;
    std::string outcome;
  } cases[] = {
      {"{}", kDefaults},
      {" \n{}\t ", kDefaults},
      {R"({"file_id":null,"original_name":null,"size_bytes":null,"node_key":null})", kDefaults},
      {R"({"extra":{"size_bytes":-1},"list":[1,"x"],"file_id":"f-2","node_key":"n"})",
       R"(ok {"file_id":"f-2","filename":"a.pdf","size_bytes":0,"status":"processing","graph_id":"default","node_key":"n"})"},
      {R"({"size_bytes":18446744073709551615})",
       R"(ok {"file_id":"","filename":"a.pdf","size_bytes":18446744073709551615,"status":"processing","graph_id":"default","node_key":null})"},
      {"", kInterrupted},
      {"not json", kInterrupted},
      {"{} {}", kInterrupted},
      {"[]", kInterrupted},
      {R"("text")", kInterrupted},
      {"null", kInterrupted},
      {R"({"file_id":"a","file_id":"b"})", kInterrupted},
      {R"({"size_bytes":-1})", kInterrupted},
      {R"({"size_bytes":1.5})", kInterrupted},
      {R"({"size_bytes":18446744073709551616})", kInterrupted},
      {R"({"size_bytes":"5"})", kInterrupted},
      {R"({"file_id":7})", kInterrupted},
      {R"({"original_name":["a"]})", kInterrupted},
      {R"({"node_key":true})", kInterrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    restart();
    backend->answer("POST", kRoute, {.body = c.body});
    EXPECT_EQ(outcome(upload(file("a.pdf"))), c.outcome);
    const bool decoded = c.outcome.starts_with("ok");
    // A decoded body needs one request; a rejected body uses all three attempts.
    EXPECT_EQ(backend->requests().size(), decoded ? 1u : 3u);
  }
}

// The one part is named "file". Quotes and backslashes in the filename are escaped with a
// backslash and a newline as %0A. Types come from the extension regardless of case, and a name
// that is not UTF-8 is sent as "unnamed".
TEST_F(UploadService, SendsOnePartWithTheNameTypeAndExactBytes) {
  // The s suffix keeps the embedded NUL and everything after it. The content also contains a line
  // that looks like a multipart boundary, and it must still arrive byte for byte.
  const std::string content = "%PDF\0\xff\r\n--boundary--\r\n"s;
  const struct {
    std::string name;         // on disk
    std::string parsed_name;  // as the server's multipart parser reads it
    std::string content_type;
  } cases[] = {
      {"Report.PDF", "Report.PDF", "application/pdf"},
      // The parser keeps the backslash escapes and the percent escape as
      // they are on the wire.
      {R"(say "hi".txt)", R"(say \"hi\".txt)", "text/plain"},
      {R"(back\slash.md)", R"(back\\slash.md)", "text/markdown"},
      {"two\nlines.csv", "two%0Alines.csv", "text/csv"},
      {"Größe résumé.docx", "Größe résumé.docx",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      // A name that is not UTF-8 is sent as "unnamed", with its own type.
      {"\xff\xfe.pdf", "unnamed", "application/pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    backend->answer("POST", kRoute, {.body = "{}"});
    const auto result = upload(file(c.name, content));
    ASSERT_TRUE(result) << result.error().message();
    // For a valid name, the result's filename is the name on disk, unescaped; otherwise it is
    // "unnamed".
    EXPECT_EQ(result->filename, final_path_component(c.name).value_or("unnamed"));

    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
    ASSERT_EQ(requests[0].files.size(), 1u);
    const auto& part = requests[0].files[0];
    EXPECT_EQ(part.field, "file");
    EXPECT_EQ(part.filename, c.parsed_name);
    EXPECT_EQ(part.content_type, c.content_type);
    EXPECT_EQ(part.content, content);
  }
}

// The boundary that a multipart request's Content-Type header names.
std::string boundary_of(const std::string& request) {
  // 9 is the length of "boundary=". For a header ending "boundary=abc\r\n" this returns "abc", and
  // it returns "" when there is no boundary.
  const auto at = request.find("boundary=");
  return at == std::string::npos ? "" : request.substr(at + 9, request.find("\r\n", at) - at - 9);
}

// The server answers 500, then 200, so each row makes exactly two attempts with one wait. Both
// requests have to match the expected head and body byte for byte, with only the boundary
// changing.
TEST_F(UploadService, EveryAttemptSendsTheSameBytes) {
  std::string large(3 * 1024 * 1024 + 5, '\0');
  // Byte i is built from 7 * i plus i / 4096, so the values vary along the buffer and include NUL;
  // any part resent from the wrong offset would differ.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  const struct {
    const char* name;
    std::string content;
    // libcurl asks a large body to wait for "100 Continue".
    std::string expect;
  } cases[] = {
      {"small", "%PDF\0\xff\r\n--boundary--\r\n"s, ""},
      {"large", large, "Expect: 100-continue\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // A new server for each row restarts its status list, so each row's first request gets 500.
    const RawRequestServer server({500, 200});
    const auto result = upload_with_retries(file("a.pdf", c.content), client, server.base_url(), "tok-1", "g-1");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(waits, Waits{2000ms});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& request : requests) {
      // Random for every request.
      const std::string boundary = boundary_of(request);
      // At least 16 characters keeps the boundary from being trivially short; its value is read
      // from each request because it varies.
      ASSERT_GE(boundary.size(), 16u);
      // Content-Disposition, then Content-Type, one of each.
      const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n" +
                               "Content-Type: application/pdf\r\n\r\n" + c.content + "\r\n--" + boundary + "--\r\n";
      // The head is fixed down to header order, and an exact Content-Length means the body is not
      // sent in chunks. Only the large body adds the Expect line.
      const std::string head = "POST /api/v1/files/upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                               "\r\nAuthorization: Bearer tok-1\r\nAccept: */*\r\nX-Graph-Id: g-1\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                               "\r\n" + c.expect + "\r\n";
      EXPECT_EQ(request.substr(0, head.size()), head);
      // Not EXPECT_EQ: a difference would print megabytes.
      EXPECT_TRUE(request.substr(head.size()) == body);
    }
  }
}

// The header is left out only for the exact id "default" or no id at all; "Default" differs in
// case and is sent.
TEST_F(UploadService, SendsTheGraphHeaderExceptForTheDefaultGraph) {
  const struct {
    std::optional<std::string> graph_id;
    std::optional<std::string> header;
    std::string result_graph;
  } cases[] = {
      {"g-1", "g-1", "g-1"},
      {"Default", "Default", "Default"},
      {std::nullopt, std::nullopt, "default"},
      {"default", std::nullopt, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graph_id.value_or("(none)"));
    restart();
    backend->answer("POST", kRoute, {.body = "{}"});
    const auto result = upload(file("a.pdf"), c.graph_id);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->graph_id, c.result_graph);
    EXPECT_EQ(backend->requests().at(0).header("X-Graph-Id"), c.header);
  }
}

// A zip file, an empty file and a missing one each return the file check's own error. Nothing is
// requested or logged, so the check runs before the file is read and before "upload_prepared".
TEST_F(UploadService, AFileThatFailsTheCheckIsNeitherReadNorSent) {
  for (const auto& path : {file("archive.zip"), file("empty.pdf", ""), path_of("missing.pdf")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(upload(path).error(), file_check::validate_upload_file(path).error());
  }
  EXPECT_TRUE(backend->requests().empty());
  EXPECT_TRUE(log.lines().empty());
}

// Trailing slashes and a trailing "." are skipped, and repeated slashes are ignored. A final ".."
// yields no name, while a ".." inside the path is not resolved. A name is returned only when it is
// valid UTF-8.
TEST(FinalPathComponent, TakesTheLastNameOfThePath) {
  const struct {
    std::string path;
    std::optional<std::string> name;
  } cases[] = {
      {"/home/u/a.pdf", "a.pdf"},
      {"a.pdf", "a.pdf"},
      {"/home/u/docs/", "docs"},
      {"/home/u/docs//", "docs"},
      {"/home/u/docs/.", "docs"},
      {"a//b.txt", "b.txt"},
      {"/home/u/../b.txt", "b.txt"},
      {"..b", "..b"},
      {"/home/u/..", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
      {"/home/\xff.pdf", std::nullopt},
      {"/home/\xc3\xa9t\xc3\xa9.pdf", "\xc3\xa9t\xc3\xa9.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(final_path_component(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace tessarindle::services::upload_service
