// An in-process HTTP server for tests: scripted answers per route, a record
// of every request, requests held inside the handler until released, and
// bodies read at the test's pace.
//
// It listens on 127.0.0.1 (or an address of the test's choosing) on a port
// of its own. Idle keep-alive connections
// are closed after a second, so a client that outlives the backend delays its
// stop by at most that long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class ContentReader;
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tessarindle::test_support {

struct Answer {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers{};
  // When set, the answer announces the whole body's length but sends only
  // this many bytes of it and then closes the connection.
  std::optional<std::size_t> cut_after_body_bytes{};
  // The body is sent this many times over, one copy after the other, while
  // the server keeps only one: an answer larger than a test would hold.
  std::size_t body_copies = 1;
  // When set, the headers go out at once and the body follows one byte per
  // interval: a body that stalls.
  std::optional<std::chrono::milliseconds> byte_interval{};
};

// An answer with this status whose body would take 30 seconds to arrive.
inline Answer stalled_answer(int status) {
  return Answer{.status = status, .body = std::string(300, 'x'), .byte_interval = std::chrono::milliseconds(100)};
}

// One file of a multipart/form-data request, as the server's parser read it.
struct FormFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent, query included
  // As the server parsed them: it drops a header with an empty value and
  // decodes %XX escapes in values.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // empty for a multipart request: see `files`
  std::vector<FormFile> files;
  int remote_port = -1;  // the client's end of the connection

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Where to find the certificate and key of an https backend (PEM files).
struct TlsFiles {
  std::string certificate;
  std::string private_key;
};

class FakeBackend {
 public:
  struct HoldState;

  // A request held inside the handler. Destroying the handle releases it.
  class Hold {
   public:
    explicit Hold(std::shared_ptr<HoldState> state) : state_(std::move(state)) {}
    Hold(Hold&&) = default;
    Hold& operator=(Hold&&) = delete;
    ~Hold();

    // Returns once the held request has arrived.
    void wait_until_held() const;
    // Lets the held request be answered.
    void release() const;

   private:
    std::shared_ptr<HoldState> state_;
  };

  // Listening once constructed; throws std::runtime_error when it cannot.
  FakeBackend();
  explicit FakeBackend(const TlsFiles& tls);
  // Listening on that IPv4 address, in the network namespace of the thread
  // that constructs it.
  explicit FakeBackend(std::string host);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // "http://127.0.0.1:<port>" ("https://" for a TLS backend), with the
  // address it listens on.
  std::string base_url() const;
  int port() const;

  // Queues an answer for the route. Answers are used in order and the last
  // one repeats; a route with none answers 404 with an empty body.
  void answer(std::string method, std::string path, Answer answer);

  // Answers every request on the route with what `respond` makes of it, in
  // place of any queued answers. It runs on the server's threads, for
  // concurrent requests at the same time.
  using Responder = std::function<Answer(const RecordedRequest&)>;
  void answer_with(std::string method, std::string path, Responder respond);

  // Makes the next request on the route wait inside the handler.
  Hold hold(std::string method, std::string path);

  // Called on the server's thread each time it has read a piece of the body
  // of a POST request on the route, with the count of body bytes read so far
  // (of the files' contents, for a form). The server reads on once it
  // returns: one that waits makes a server that reads slowly. A request
  // whose body does not come whole is not recorded, and its answer is 400,
  // as the server's own reader gives.
  using BodyPace = std::function<void(std::size_t read)>;
  void pace_body(std::string path, BodyPace pace);

  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;

 private:
  using Route = std::pair<std::string, std::string>;

  void start();
  void handle(RecordedRequest request, httplib::Response& response);
  void handle_post(const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& content);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::string host_ = "127.0.0.1";
  int port_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable started_;
  bool running_ = false;
  std::map<Route, std::deque<Answer>> answers_;
  std::map<Route, Responder> responders_;
  std::map<std::string, BodyPace> body_paces_;
  std::map<Route, std::deque<std::shared_ptr<HoldState>>> holds_;
  std::vector<std::shared_ptr<HoldState>> all_holds_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tessarindle::test_support
