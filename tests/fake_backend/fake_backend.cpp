/*
 * Runs a cpp-httplib server on a background thread and sends every request through record and
 * handle, which picks an answer under one mutex. A route's responder wins over its queued answers,
 * and a route with neither gets 404. A hold for the route can park the handling thread in
 * HoldState until it is released, and apply then writes the answer, cut, repeated or paced when it
 * asks. POST bodies go through handle_post, so the body can be read at the pace of the route's
 * BodyPace. The constructor returns only once the accept loop is running.
 */
#include "fake_backend/fake_backend.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include <sys/socket.h>

#include <httplib.h>

namespace tessarindle::test_support {

namespace {

// Threads enough for the held requests and concurrent clients of one test:
// each open connection takes one while it lasts.
constexpr std::size_t kServerThreads = 32;

// std::ranges::equal also compares the lengths. The cast to unsigned char keeps std::tolower away
// from negative char values, which it does not accept.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// Called before the body is read, so for POST requests the body and files are still empty here and
// handle_post fills them in.
RecordedRequest record(const httplib::Request& request) {
  // Headers the server adds about the connection itself, not sent by the client.
  static const std::set<std::string> kConnectionInfo = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  recorded.target = request.target;
  for (const auto& [name, value] : request.headers) {
    if (!kConnectionInfo.contains(name)) recorded.headers.emplace_back(name, value);
  }
  recorded.body = request.body;
  for (const auto& [field, file] : request.files) {
    recorded.files.push_back(FormFile{field, file.filename, file.content_type, file.content});
  }
  recorded.remote_port = request.remote_port;
  return recorded;
}

void apply(const Answer& answer, httplib::Response& response) {
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  // Plain answers go out as fixed content. The provider below is used only when the body is cut,
  // repeated or paced.
  if (!answer.cut_after_body_bytes && answer.body_copies == 1 && !answer.byte_interval) {
    response.set_content(answer.body, answer.content_type);
    return;
  }
  auto body = std::make_shared<const std::string>(answer.body);
  const std::size_t length = body->size() * answer.body_copies;
  // Example: body "abc" with 3 copies gives length 9. With a cut after 5, end is 5, so the
  // provider writes "abc" at offset 0, then "ab" at offset 3, and returns false at offset 5.
  const std::size_t end = std::min(answer.cut_after_body_bytes.value_or(length), length);
  const auto interval = answer.byte_interval;
  // Returning false ends the response there and makes the server close the
  // connection; so does a write that fails because the client went away.
  response.set_content_provider(
      length, answer.content_type, [body, end, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // Checked before the modulo, so an empty body (end 0) stops at once and never divides by
        // zero.
        if (offset >= end) return false;
        const std::size_t at = offset % body->size();
        std::size_t n = std::min(end - offset, body->size() - at);
        if (interval) {
          std::this_thread::sleep_for(*interval);
          // With an interval, each call sends a single byte after the sleep, so a 300-byte body at
          // 100 ms takes 30 seconds.
          n = 1;
        }
        return sink.write(body->data() + at, n);
      });
}

}  // namespace

// Shared by the Hold handle and the handler thread: the handler sets held and waits for released,
// and the test waits for held and sets released.
struct FakeBackend::HoldState {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool released = false;

  void hold_here() {
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    // If release came first, released is already true and the request passes without waiting.
    changed.wait(lock, [this] { return released; });
  }

  void wait_until_held() {
    std::unique_lock lock(mutex);
    // Blocks for good if no request ever comes on the route.
    changed.wait(lock, [this] { return held; });
  }

  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    // Notifies after unlocking, so a woken waiter does not find the mutex still taken.
    changed.notify_all();
  }
};

// A moved-from Hold has a null state_, so only the handle that still owns the state releases it.
FakeBackend::Hold::~Hold() { release(); }

void FakeBackend::Hold::wait_until_held() const {
  if (state_) state_->wait_until_held();
}

void FakeBackend::Hold::release() const {
  if (state_) state_->release();
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Returns the first match in recorded order.
  const auto found = std::ranges::find_if(headers, [name](const auto& header) { return equals_ignoring_case(header.first, name); });
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

FakeBackend::FakeBackend() : server_(std::make_unique<httplib::Server>()), scheme_("http") { start(); }

FakeBackend::FakeBackend(std::string host)
    : server_(std::make_unique<httplib::Server>()), scheme_("http"), host_(std::move(host)) {
  start();
}

FakeBackend::FakeBackend(const TlsFiles& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.private_key.c_str())), scheme_("https") {
  // A certificate or key that SSLServer cannot load leaves it invalid; that is caught here, before
  // binding.
  if (!server_->is_valid()) throw std::runtime_error("fake backend: the certificate or key cannot be used");
  start();
}

void FakeBackend::start() {
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(record(request), response);
  };
  server_->Get(".*", handler);
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& content) { handle_post(request, response, content); });
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  server_->set_keep_alive_timeout(1);
  server_->set_tcp_nodelay(true);

  // The server makes its task queue once its accept loop runs: from then on
  // stop() ends it.
  server_->new_task_queue = [this] {
    {
      std::lock_guard lock(mutex_);
      // Signalled from inside the server's accept loop, so the constructor's wait below returns
      // only once stop() can end that loop.
      running_ = true;
    }
    started_.notify_all();
    return new httplib::ThreadPool(kServerThreads);
  };

  // The server listens with a backlog of 5; clients connecting at once past
  // that would wait for a SYN retransmission, so the backlog is raised.
  int listening = -1;
  server_->set_socket_options([&listening](socket_t socket) {
    httplib::default_socket_options(socket);
    listening = socket;
  });
  port_ = server_->bind_to_any_port(host_);
  // Calling listen again on the bound socket changes only its backlog.
  if (port_ < 0 || ::listen(listening, SOMAXCONN) != 0) throw std::runtime_error("fake backend: cannot listen on " + host_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });

  std::unique_lock lock(mutex_);
  // Blocks until new_task_queue has run on the server thread.
  started_.wait(lock, [this] { return running_; });
}

FakeBackend::~FakeBackend() {
  {
    std::lock_guard lock(mutex_);
    // Every hold is released before stopping, arrived or not, so no handler thread is left blocked
    // in hold_here while the server shuts down.
    for (const auto& hold : all_holds_) hold->release();
  }
  server_->stop();
  thread_.join();
}

std::string FakeBackend::base_url() const { return scheme_ + "://" + host_ + ":" + std::to_string(port_); }

int FakeBackend::port() const { return port_; }

void FakeBackend::answer(std::string method, std::string path, Answer answer) {
  std::lock_guard lock(mutex_);
  // Answers go to the back of the route's queue, after any already queued.
  answers_[Route{std::move(method), std::move(path)}].push_back(std::move(answer));
}

void FakeBackend::answer_with(std::string method, std::string path, Responder respond) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier responder on the route.
  responders_[Route{std::move(method), std::move(path)}] = std::move(respond);
}

void FakeBackend::pace_body(std::string path, BodyPace pace) {
  std::lock_guard lock(mutex_);
  // Keyed by path alone, so it applies to POST requests on that path.
  body_paces_[std::move(path)] = std::move(pace);
}

FakeBackend::Hold FakeBackend::hold(std::string method, std::string path) {
  auto state = std::make_shared<HoldState>();
  std::lock_guard lock(mutex_);
  // The same state goes into the route's queue, where one request takes it, and into all_holds_
  // for the destructor.
  holds_[Route{std::move(method), std::move(path)}].push_back(state);
  all_holds_.push_back(state);
  return Hold(state);
}

std::vector<RecordedRequest> FakeBackend::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeBackend::handle_post(const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& content) {
  BodyPace pace;
  {
    std::lock_guard lock(mutex_);
    // Copied out of the lock, so a pace that waits blocks only this request's thread.
    if (auto found = body_paces_.find(request.path); found != body_paces_.end()) pace = found->second;
  }
  RecordedRequest recorded = record(request);
  std::size_t read = 0;
  const auto take = [&](std::string& into, const char* data, std::size_t size) {
    into.append(data, size);
    read += size;
    if (pace) pace(read);
    return true;
  };
  // Read as the server's own reader would: a form's parts as files, any other body whole.
  const bool whole =
      request.is_multipart_form_data()
          ? content(
                [&](const httplib::MultipartFormData& part) {
                  // Each part's header starts a new file, and the data that follows is appended to
                  // that last file.
                  recorded.files.push_back(FormFile{part.name, part.filename, part.content_type, {}});
                  return true;
                },
                [&](const char* data, std::size_t size) { return take(recorded.files.back().content, data, size); })
          : content([&](const char* data, std::size_t size) { return take(recorded.body, data, size); });
  // The reader reports false when the body does not arrive whole; the request then gets a bare 400
  // and is not recorded.
  if (!whole) {
    response.status = 400;
    return;
  }
  handle(std::move(recorded), response);
}

void FakeBackend::handle(RecordedRequest request, httplib::Response& response) {
  const Route route{request.method, request.path};
  std::optional<Answer> answer;
  std::shared_ptr<HoldState> hold;
  Responder respond;
  std::optional<RecordedRequest> recorded;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (auto responder = responders_.find(route); responder != responders_.end()) {
      respond = responder->second;
      // A copy, taken under the lock: the responder runs outside it, while other requests may grow
      // requests_ and move its elements.
      recorded = requests_.back();
    } else if (auto queued = answers_.find(route); queued != answers_.end()) {
      answer = queued->second.front();
      // The last queued answer is never popped, so it repeats for all later requests.
      if (queued->second.size() > 1) queued->second.pop_front();
    }
    if (auto found = holds_.find(route); found != holds_.end() && !found->second.empty()) {
      hold = found->second.front();
      found->second.pop_front();
    }
  }
  // The request is already recorded while it is held, and a responder runs only after release.
  if (hold) hold->hold_here();
  if (respond) answer = respond(*recorded);
  if (answer) {
    apply(*answer, response);
  } else {
    response.status = 404;
  }
}

}  // namespace tessarindle::test_support
