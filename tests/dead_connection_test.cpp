// A request whose link dies ends with the network message, whether it is
// waiting for its answer or still sending its body; a slow server over a live
// link is waited for, whether it is slow to answer or slow to read. Each case
// talks to a backend of its own in network namespaces of its own, and the
// cases run side by side: each takes a minute or more.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_backend/fake_backend.hpp"
#include "isolated_link.hpp"
#include "log_capture.hpp"
#include "platform/http/client.hpp"
#include "platform/http/keep_alive.hpp"
#include "platform/runtime/runtime.hpp"
#include "services/auth_service.hpp"
#include "services/upload_service.hpp"
#include "temp_folder.hpp"

namespace tessarindle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::Answer;
using test_support::FakeBackend;
using test_support::IsolatedLink;

namespace http = platform::http;

// When a dead connection is given up: this long after the peer was last heard from.
constexpr auto kGiveUp = std::chrono::duration_cast<std::chrono::seconds>(http::kUserTimeout);
// A request over a link that died ends within this of its death.
constexpr auto kEnds = kGiveUp + 30s;
// A slow server's answer comes later than a dead connection would be given up.
constexpr auto kSlowAnswer = kGiveUp + 10s;
// A slow server reads a large body over longer than a dead link takes to end a request.
constexpr auto kSlowRead = kEnds + 10s;
// Only turns a request that never ends into a failure.
constexpr auto kHang = 3 * kSlowAnswer;

// A large upload (under the 50 MB limit), and how much of its body is in when its link dies.
constexpr std::size_t kLargeBody = 40 * 1024 * 1024;
constexpr std::size_t kCutAfter = 5 * 1024 * 1024;

const std::string kCantReach = R"({"message":"Can't reach Tessarindle. Check your internet connection.","type":"Network"})";
const char* const kSession =
    R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"user":{"id":"u1","email":"ada@tessarindle.test"}})";
const char* const kStored = R"({"file_id":"f-1","original_name":"a.pdf","size_bytes":5,"node_key":"n-1"})";
const char* const kUploadRoute = "/api/v1/files/upload";

// Called by the upload service in place of its wait between attempts, on the
// thread of the upload that failed.
thread_local std::function<void()> before_retry;

enum class Request { SignIn, Upload, LargeUpload };
enum class Link { CutOnceReceived, CutWhileSending, KeptWithASlowAnswer, KeptWithASlowRead };

struct Case {
  const char* name;
  Request request;
  Link link;
};

struct Outcome {
  std::string result;  // "ok", or the error's JSON
  std::chrono::seconds after_receipt{};  // from the request's arrival (see Backend) to its end
  std::optional<std::chrono::seconds> retried_after{};  // from the arrival to the upload's second attempt
  std::size_t requests = 0;  // that came in whole, as the backend saw them
};

std::chrono::seconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
}

// The backend in the server's namespace. The first request arrives when it
// has come in whole, or, for the links that watch its body, once kCutAfter of
// its body is in (CutWhileSending) or its body begins (KeptWithASlowRead).
// Once arrived, it is held until the end (CutOnceReceived) or until
// kSlowAnswer has passed (KeptWithASlowAnswer); a server that reads slowly
// reads the body in kSlowRead. Any later request is answered at once.
class Backend {
 public:
  Backend(const IsolatedLink& link, const char* route, std::string body, Link kind)
      : server_(link.in_server([] { return std::make_unique<FakeBackend>(IsolatedLink::kServerAddress); }).get()) {
    server_->answer_with("POST", route, [this, body = std::move(body), kind](const auto&) {
      std::unique_lock lock(mutex_);
      if (!arrived_) {
        arrive();
        const auto ended = [this] { return ended_; };
        if (kind == Link::CutOnceReceived) changed_.wait(lock, ended);
        if (kind == Link::KeptWithASlowAnswer) changed_.wait_for(lock, kSlowAnswer, ended);
      }
      return Answer{.body = body};
    });
    if (kind == Link::CutWhileSending) {
      server_->pace_body(route, [this](std::size_t read) {
        std::lock_guard lock(mutex_);
        if (!arrived_ && read >= kCutAfter) arrive();
      });
    }
    if (kind == Link::KeptWithASlowRead) {
      server_->pace_body(route, [this](std::size_t read) {
        std::unique_lock lock(mutex_);
        if (!arrived_) arrive();
        const auto due = *arrived_ + std::chrono::duration_cast<Clock::duration>(kSlowRead) * read / kLargeBody;
        changed_.wait_until(lock, due, [this] { return ended_; });
      });
    }
  }
  ~Backend() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }

  std::string base_url() const { return server_->base_url(); }
  std::size_t requests() const { return server_->requests().size(); }

  // When the first request arrived; none when it has not within `bound`.
  std::optional<Clock::time_point> arrived_within(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [this] { return arrived_.has_value(); });
    return arrived_;
  }

 private:
  // With the mutex held.
  void arrive() {
    arrived_ = Clock::now();
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> arrived_;
  bool ended_ = false;
  std::unique_ptr<FakeBackend> server_;  // last: it stops before the rest goes
};

std::string result_text(const auto& result) { return result ? "ok" : result.error().to_json().dump(); }

Outcome run(const Case& c) {
  IsolatedLink link;
  const bool upload = c.request != Request::SignIn;
  Backend backend(link, upload ? kUploadRoute : "/api/v1/auth/login", upload ? kStored : kSession, c.link);
  test_support::TempFolder folder;
  std::string file = (folder / "a.pdf").string();
  std::ofstream(file) << "%PDF-";
  if (c.request == Request::LargeUpload) {
    file = (folder / "large.pdf").string();
    std::ofstream(file).close();
    std::filesystem::resize_file(file, kLargeBody);
  }

  std::optional<Clock::time_point> retried;
  std::future<std::string> result = link.in_client([&] {
    auto client = http::Client::create().value();
    if (!upload) return result_text(services::auth_service::auth_login(client, backend.base_url(), "ada@tessarindle.test", "pw"));
    before_retry = [&] {
      retried = Clock::now();
      link.restore();
    };
    return result_text(services::upload_service::upload_with_retries(file, client, backend.base_url(), "at", std::nullopt));
  });

  const auto arrived = backend.arrived_within(kHang);
  if (arrived && (c.link == Link::CutOnceReceived || c.link == Link::CutWhileSending)) link.cut();
  if (result.wait_for(kHang) != std::future_status::ready) {
    ADD_FAILURE() << c.name << ": still waiting after " << kHang.count() << " s";
    link.remove();
    std::abort();  // the request's thread would hold the test for ever
  }
  if (!arrived) return {"never arrived: " + result.get()};
  Outcome outcome{result.get(), since(*arrived)};
  if (retried) outcome.retried_after = std::chrono::duration_cast<std::chrono::seconds>(*retried - *arrived);
  outcome.requests = backend.requests();
  return outcome;
}

std::string retry_line(const char* filename) {
  return std::string(" WARN upload_retrying filename=\"") + filename +
         "\" attempt=1 Can't reach Tessarindle. Check your internet connection.";
}

TEST(DeadConnection, EndsWithTheNetworkMessageWhileASlowServerOverALiveLinkIsWaitedFor) {
  if (auto reason = IsolatedLink::unavailable()) GTEST_SKIP() << *reason;
  test_support::LogCapture log;
  platform::runtime::SleepOverride no_waits{[](std::chrono::milliseconds) {
    if (before_retry) before_retry();
  }};

  const Case cases[] = {
      {"a sign-in on a dead connection", Request::SignIn, Link::CutOnceReceived},
      {"an upload on a dead connection", Request::Upload, Link::CutOnceReceived},
      {"a sign-in to a slow server", Request::SignIn, Link::KeptWithASlowAnswer},
      {"an upload to a slow server", Request::Upload, Link::KeptWithASlowAnswer},
      {"a large upload whose link dies while it is sent", Request::LargeUpload, Link::CutWhileSending},
      {"a large upload to a server that reads it slowly", Request::LargeUpload, Link::KeptWithASlowRead},
  };
  std::vector<std::future<Outcome>> running;
  for (const Case& c : cases) running.push_back(std::async(std::launch::async, run, std::cref(c)));
  std::vector<Outcome> outcomes;
  for (auto& outcome : running) outcomes.push_back(outcome.get());

  // The sign-in fails as the time-out it is, once the probes go unanswered.
  const Outcome& sign_in = outcomes[0];
  EXPECT_EQ(sign_in.result, kCantReach);
  EXPECT_LT(sign_in.after_receipt, kEnds);

  // So does each upload's attempt, waiting for its answer or sending its
  // body; its retry, once the link is back, goes up.
  for (const std::size_t i : {1u, 4u}) {
    const Outcome& upload = outcomes[i];
    EXPECT_EQ(upload.result, "ok") << cases[i].name;
    ASSERT_TRUE(upload.retried_after) << cases[i].name << ": not retried";
    EXPECT_LT(*upload.retried_after, kEnds) << cases[i].name;
  }
  EXPECT_EQ(outcomes[1].requests, 2u);
  EXPECT_EQ(outcomes[4].requests, 1u);  // the first attempt's body never came in whole
  EXPECT_THAT(log.lines(), ::testing::Contains(retry_line("a.pdf")));
  EXPECT_THAT(log.lines(), ::testing::Contains(retry_line("large.pdf")));

  // A server that answers the probes and reads on is waited for past that.
  for (const std::size_t i : {2u, 3u, 5u}) {
    const Outcome& slow = outcomes[i];
    EXPECT_EQ(slow.result, "ok") << cases[i].name;
    EXPECT_GE(slow.after_receipt, i == 5 ? kSlowRead : kSlowAnswer) << cases[i].name;
    EXPECT_EQ(slow.requests, 1u) << cases[i].name;
  }
}

TEST(DeadConnection, EverySocketOfTheClientIsWatchedForADeadPeer) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  EXPECT_EQ(http::watch_for_dead_peer(nullptr, socket, CURLSOCKTYPE_IPCXN), CURL_SOCKOPT_OK);
  const struct {
    const char* name;
    int level;
    int option;
    long long value;
  } options[] = {
      {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1},
      {"TCP_KEEPIDLE", IPPROTO_TCP, TCP_KEEPIDLE, http::kKeepAliveIdle.count()},
      {"TCP_KEEPINTVL", IPPROTO_TCP, TCP_KEEPINTVL, http::kKeepAliveInterval.count()},
      {"TCP_USER_TIMEOUT", IPPROTO_TCP, TCP_USER_TIMEOUT, http::kUserTimeout.count()},
  };
  for (const auto& o : options) {
    int value = -1;
    socklen_t length = sizeof(value);
    ASSERT_EQ(::getsockopt(socket, o.level, o.option, &value, &length), 0) << o.name;
    EXPECT_EQ(value, o.value) << o.name;
  }
  ::close(socket);
}

}  // namespace
}  // namespace tessarindle
