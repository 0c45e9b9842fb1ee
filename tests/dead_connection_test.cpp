// A request whose connection dies without a word ends with the network
// message, through the keep-alive probes; a slow server over a live link is
// waited for. Each case talks to a backend of its own in a network namespace
// of its own, and the cases run side by side: each takes a minute or more.
#include <chrono>
#include <condition_variable>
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

// When a connection that carries nothing is given up: the first probe, then each unanswered one.
constexpr auto kGiveUp = http::kKeepAliveIdle + http::kKeepAliveProbes * http::kKeepAliveInterval;
// A slow server's answer comes later than a dead connection would be given up.
constexpr auto kSlowAnswer = kGiveUp + 10s;
// Only turns a request that never ends into a failure.
constexpr auto kHang = 3 * kSlowAnswer;

const std::string kCantReach = R"({"message":"Can't reach Tessarindle. Check your internet connection.","type":"Network"})";
const char* const kSession =
    R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"user":{"id":"u1","email":"ada@tessarindle.test"}})";
const char* const kStored = R"({"file_id":"f-1","original_name":"a.pdf","size_bytes":5,"node_key":"n-1"})";

// Called by the upload service in place of its wait between attempts, on the
// thread of the upload that failed.
thread_local std::function<void()> before_retry;

enum class Request { SignIn, Upload };
enum class Link { CutOnceReceived, KeptWithASlowAnswer };

struct Case {
  const char* name;
  Request request;
  Link link;
};

struct Outcome {
  std::string result;  // "ok", or the error's JSON
  std::chrono::seconds after_receipt{};  // from the request's arrival to its end
  std::optional<std::chrono::seconds> retried_after{};  // from the arrival to the upload's second attempt
  std::size_t requests = 0;  // as the backend saw them
};

std::chrono::seconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
}

// The backend in the server's namespace. The first request is held until
// `answer_after` has passed since it came in whole (until the end, without
// one); any later one is answered at once.
class Backend {
 public:
  Backend(const IsolatedLink& link, const char* route, std::string body, std::optional<std::chrono::seconds> answer_after)
      : server_(link.in_server([] { return std::make_unique<FakeBackend>(IsolatedLink::kServerAddress); }).get()) {
    server_->answer_with("POST", route, [this, body = std::move(body), answer_after](const auto&) {
      std::unique_lock lock(mutex_);
      if (!received_) {
        received_ = Clock::now();
        changed_.notify_all();
        const auto ended = [this] { return ended_; };
        if (answer_after) {
          changed_.wait_for(lock, *answer_after, ended);
        } else {
          changed_.wait(lock, ended);
        }
      }
      return Answer{.body = body};
    });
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

  // When the first request came in whole; none when it has not within `bound`.
  std::optional<Clock::time_point> received_within(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [this] { return received_.has_value(); });
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> received_;
  bool ended_ = false;
  std::unique_ptr<FakeBackend> server_;  // last: it stops before the rest goes
};

std::string result_text(const auto& result) { return result ? "ok" : result.error().to_json().dump(); }

Outcome run(const Case& c) {
  IsolatedLink link;
  const bool upload = c.request == Request::Upload;
  const std::optional<std::chrono::seconds> answer_after =
      c.link == Link::KeptWithASlowAnswer ? std::optional(kSlowAnswer) : std::nullopt;
  Backend backend(link, upload ? "/api/v1/files/upload" : "/api/v1/auth/login", upload ? kStored : kSession,
                  answer_after);
  test_support::TempFolder folder;
  const std::string file = (folder / "a.pdf").string();
  std::ofstream(file) << "%PDF-";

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

  const auto received = backend.received_within(kHang);
  if (received && c.link == Link::CutOnceReceived) link.cut();
  if (result.wait_for(kHang) != std::future_status::ready) {
    ADD_FAILURE() << c.name << ": still waiting after " << kHang.count() << " s";
    link.remove();
    std::abort();  // the request's thread would hold the test for ever
  }
  if (!received) return {"never received: " + result.get()};
  Outcome outcome{result.get(), since(*received)};
  if (retried) outcome.retried_after = std::chrono::duration_cast<std::chrono::seconds>(*retried - *received);
  outcome.requests = backend.requests();
  return outcome;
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
  };
  std::vector<std::future<Outcome>> running;
  for (const Case& c : cases) running.push_back(std::async(std::launch::async, run, std::cref(c)));
  std::vector<Outcome> outcomes;
  for (auto& outcome : running) outcomes.push_back(outcome.get());

  // The sign-in fails as the time-out it is, once the probes go unanswered.
  const Outcome& sign_in = outcomes[0];
  EXPECT_EQ(sign_in.result, kCantReach);
  EXPECT_LT(sign_in.after_receipt, kGiveUp + 30s);

  // So does the upload's attempt; its retry, once the link is back, goes up.
  const Outcome& upload = outcomes[1];
  EXPECT_EQ(upload.result, "ok");
  ASSERT_TRUE(upload.retried_after) << "the upload was not retried";
  EXPECT_LT(*upload.retried_after, kGiveUp + 30s);
  EXPECT_EQ(upload.requests, 2u);
  EXPECT_THAT(log.lines(),
              ::testing::Contains(
                  R"( WARN upload_retrying filename="a.pdf" attempt=1 Can't reach Tessarindle. Check your internet connection.)"));

  // A server that answers the probes is waited for past that.
  for (const Outcome& slow : {outcomes[2], outcomes[3]}) {
    EXPECT_EQ(slow.result, "ok");
    EXPECT_GE(slow.after_receipt, kSlowAnswer);
    EXPECT_EQ(slow.requests, 1u);
  }
}

}  // namespace
}  // namespace tessarindle
