/*
 * Tests upload_file, which sends a file to the active graph and reports its progress to the page
 * as "upload-status" events carrying the local display name. Each test starts from a signed-in
 * state with one active graph, pointed at a fake backend, with the clock fixed at kNow and sleeps
 * turned into no-ops. The tests check the returned result or error, the recorded events, the
 * request headers and the captured log lines. A "started" event always comes first. "complete"
 * follows only while the window is visible, and "failed" follows only for failures at or after the
 * file check, not for a missing session or graph. The last test goes through the command bridge,
 * which checks argument types before the command runs.
 */
#include "commands/upload.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "fake_backend/fake_backend.hpp"
#include "log_capture.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/system/clock.hpp"
#include "platform/system/env.hpp"
#include "recording_app_handle.hpp"
#include "services/keychain.hpp"
#include "temp_folder.hpp"

namespace tessarindle::commands::upload {
namespace {

namespace fs = std::filesystem;
using services::auth_service::Session;
using services::graph_service::GraphSummary;
using test_support::FakeBackend;

// The overridden clock's time in seconds; the fixture's session expires one hour after it.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr const char* kRoute = "/api/v1/files/upload";
// The server's original_name differs from the local report.pdf, which shows the result's filename
// coming from the answer while the events keep the local name.
constexpr const char* kStored = R"({"file_id":"f-1","original_name":"stored.pdf","size_bytes":5,"node_key":"n-1"})";

// Builds an expected payload with to_json(UploadStatus). A null message becomes an empty optional,
// as "started" and "complete" events have.
std::string event(const char* kind, const std::string& name, const char* message = nullptr) {
  return to_json(UploadStatus{kind, name, message ? std::optional<std::string>(message) : std::nullopt}).dump();
}

using Events = std::vector<std::pair<std::string, std::string>>;
// Pairs each payload with the "upload-status" name, the same (event, payload) shape
// RecordingAppHandle records.
Events status_events(std::initializer_list<std::string> payloads) {
  Events out;
  for (const auto& p : payloads) out.emplace_back("upload-status", p);
  return out;
}

class UploadCommand : public ::testing::Test {
 protected:
  // Writes the five bytes "%PDF-" to report.pdf. It then gives the state a real HTTP client, the
  // fake backend's URL, a session expiring at kNow + 3600, and a one-graph list whose only entry,
  // g-1, is made active.
  UploadCommand() {
    file = (folder / "report.pdf").string();
    std::ofstream(file) << "%PDF-";
    (void)state.lock([&](AppState& s) {
      s.http_client = *platform::http::Client::create();
      s.api_base_url = backend.base_url();
      s.session = Session{"access-1", "refresh-1", "e@x", "u", kNow + 3600};
      s.graph_list = {{"g-1", "Work", true, {}}};
      s.active_graph = s.graph_list[0];
    });
  }

  // windowVisible defaults to true, so "complete" events are expected unless a test passes false.
  Result<UploadResult> upload(const std::string& path, bool visible = true) {
    return upload_file(state, app, path, visible);
  }
  // Keeps only the captured log lines containing code; an empty result means that log event never
  // happened.
  std::vector<std::string> lines_with(std::string_view code) {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      if (line.find(code) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  test_support::TempFolder folder{"tessarindle-upload"};
  std::string file;
  // Every clock read returns kNow, so the session's expiry is the same on every run.
  platform::clock::Override clock{[] { return platform::clock::TimePoint(std::chrono::seconds(kNow)); }};
  // Retry waits return at once, which keeps the renewal tests from sleeping.
  platform::runtime::SleepOverride no_waits{[](std::chrono::milliseconds) {}};
  platform::env::Override env{{"APPDATA", (fs::temp_directory_path() / "tessarindle-upload-appdata").string()}};
  FakeBackend backend;
  // The state starts empty and is filled in by the constructor.
  SharedState state{AppState{}};
  test_support::RecordingAppHandle app;
  test_support::LogCapture log;
};

// The result takes its id, filename, size and node key from the answer and its graph_id from the
// active graph, with status "processing". The request carries both the graph header and the
// session's token.
TEST_F(UploadCommand, ASuccessfulUploadSendsStartedThenComplete) {
  backend.answer("POST", kRoute, {.status = 200, .body = kStored});
  auto result = upload(file);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(to_json(*result).dump(),
            R"({"file_id":"f-1","filename":"stored.pdf","size_bytes":5,"status":"processing","graph_id":"g-1","node_key":"n-1"})");
  EXPECT_EQ(app.events(), status_events({event("started", "report.pdf"), event("complete", "report.pdf")}));
  EXPECT_EQ(backend.requests().at(0).header("X-Graph-Id"), "g-1");
  EXPECT_EQ(backend.requests().at(0).header("Authorization"), "Bearer access-1");
  EXPECT_EQ(lines_with("upload_started"), std::vector<std::string>{R"( INFO upload_started filename="report.pdf" graph_id="g-1")"});
  EXPECT_EQ(lines_with("upload_completed"),
            std::vector<std::string>{R"( INFO upload_completed filename="stored.pdf" file_id="f-1" graph_id="g-1" status="processing")"});
}

// A missing session gives a recoverable Auth error. An empty graph list, with the graphs route
// also answering [], gives "No graph selected." Each leaves only the "started" event.
TEST_F(UploadCommand, FailuresBeforeTheUploadSendNoFailedEvent) {
  const struct {
    std::function<void(AppState&)> prepare;
    std::string graphs_answer;
    AppError error;
  } cases[] = {
      {[](AppState& s) { s.session.reset(); }, "[]", AppError::auth("Please sign in again.", true)},
      {[](AppState& s) {
         // The state carries over from the previous row, which removed the session, so this row
         // restores it to reach the graph check.
         s.session = Session{"access-1", "refresh-1", "e@x", "u", kNow + 3600};
         s.graph_list.clear();
         s.active_graph.reset();
       },
       "[]", AppError::graph("No graph selected.")},
  };
  for (const auto& c : cases) {
    test_support::RecordingAppHandle own;
    (void)state.lock(c.prepare);
    backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = c.graphs_answer});
    auto result = upload_file(state, own, file, true);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(own.events(), status_events({event("started", "report.pdf")}));
  }
  // Neither row reached the upload route, so both failures came before the transfer.
  for (const auto& r : backend.requests()) EXPECT_NE(r.path, kRoute);
}

// Exactly one graph-list request is made across the two uploads. The loaded list's default, g-2,
// does not displace the active g-1, whose header the second upload still sends.
TEST_F(UploadCommand, TheGraphListIsLoadedOnlyWhenNeeded) {
  backend.answer("POST", kRoute, {.status = 200, .body = kStored});
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = R"([{"id":"g-2","name":"Other","is_default":true}])"});
  ASSERT_TRUE(upload(file));
  // Clears the list but keeps active_graph set, leaving a graph active with no list loaded.
  ASSERT_TRUE(state.lock([](AppState& s) { s.graph_list.clear(); }));  // a graph active, no list loaded
  ASSERT_TRUE(upload(file));
  std::size_t loads = 0;
  for (const auto& r : backend.requests()) loads += r.path == "/api/v1/graphs";
  EXPECT_EQ(loads, 1u);
  EXPECT_EQ(backend.requests().back().header("X-Graph-Id"), "g-1");  // the active graph stays
}

// The built-in default graph yields graph_id "default" and no X-Graph-Id header. The {} answer
// leaves the filename at the local display name.
TEST_F(UploadCommand, TheDefaultGraphCarriesNoGraphHeader) {
  backend.answer("POST", kRoute, {.status = 200, .body = "{}"});
  ASSERT_TRUE(state.lock([](AppState& s) { s.active_graph = services::graph_service::builtin_default_graph(); }));
  auto result = upload(file);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->graph_id, "default");
  EXPECT_EQ(result->filename, "report.pdf");
  EXPECT_FALSE(backend.requests().at(0).header("X-Graph-Id"));
  EXPECT_EQ(lines_with("upload_started"), std::vector<std::string>{R"( INFO upload_started filename="report.pdf" graph_id="default")"});
}

TEST_F(UploadCommand, AHiddenWindowGetsNoCompleteEventButStillAFailedOne) {
  backend.answer("POST", kRoute, {.status = 200, .body = kStored});
  // Answers for a route are given in the order queued: the first upload gets 200, the second 413.
  backend.answer("POST", kRoute, {.status = 413});
  EXPECT_TRUE(upload(file, false));
  // A 413 failure is not recoverable, which is the false in the expected error.
  EXPECT_EQ(upload(file, false).error(), AppError::upload("Server rejected the file because it's too large.", "report.pdf", false));
  // With the window hidden, the successful first upload sends only "started", while the failing
  // second one still sends "failed" with the message.
  EXPECT_EQ(app.events(), status_events({event("started", "report.pdf"), event("started", "report.pdf"),
                                         event("failed", "report.pdf", "Server rejected the file because it's too large.")}));
  EXPECT_EQ(lines_with("upload_failed"),
            std::vector<std::string>{" WARN upload_failed filename=\"report.pdf\" Server rejected the file because it's too large."});
}

// In every row the first upload is refused with 401 and the token is renewed exactly once. A good
// renewal followed by a good retry completes. A good renewal followed by a second 401 fails with
// the expired-session message. A refused renewal ends after "started" alone, with the old token
// kept.
TEST_F(UploadCommand, ARefusedTokenIsRenewedOnce) {
  const struct {
    int second_upload;
    int renewal;
    bool succeeds;
    Events events;
  } cases[] = {
      {200, 200, true, status_events({event("started", "report.pdf"), event("complete", "report.pdf")})},
      {401, 200, false,
       status_events({event("started", "report.pdf"),
                      event("failed", "report.pdf", "Your session has expired. Please sign in again.")})},
      {200, 401, false, status_events({event("started", "report.pdf")})},
  };
  for (const auto& c : cases) {
    // Each row gets its own backend and event record, and the shared state is re-aimed at that
    // backend with the original session restored.
    FakeBackend own;
    test_support::RecordingAppHandle events;
    (void)state.lock([&](AppState& s) {
      s.api_base_url = own.base_url();
      s.session = Session{"access-1", "refresh-1", "e@x", "u", kNow + 3600};
    });
    own.answer("POST", kRoute, {.status = 401});
    own.answer("POST", kRoute, {.status = c.second_upload, .body = kStored});
    own.answer("POST", "/api/v1/auth/refresh",
               {.status = c.renewal,
                .body = R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600,"user":{"id":"u","email":"e@x"}})"});
    auto result = upload_file(state, events, file, true);
    EXPECT_EQ(result.has_value(), c.succeeds);
    EXPECT_EQ(events.events(), c.events) << c.second_upload << " " << c.renewal;
    std::size_t renewals = 0;
    for (const auto& r : own.requests()) renewals += r.path == "/api/v1/auth/refresh";
    EXPECT_EQ(renewals, 1u);
    // Reads back the session the state now holds: access-2 after a good renewal, access-1
    // otherwise.
    const auto held = *state.lock([](AppState& s) { return s.session; });
    EXPECT_EQ(held->access_token, c.renewal == 200 ? "access-2" : "access-1");
    if (c.renewal == 200) {
      // The last request is the retried upload, which has to carry the renewed token.
      EXPECT_EQ(own.requests().back().header("Authorization"), "Bearer access-2");
    }
  }
  // The renewed token is kept in memory only.
  EXPECT_EQ(*services::keychain::read_secret(services::keychain::kRefreshToken), std::nullopt);
  // One auth-retry line per row, three in all, including the row whose renewal was refused.
  EXPECT_EQ(lines_with("upload_auth_retry").size(), 3u);
}

// A missing file fails the check before any request is made. Unlike the session and graph
// failures, this sends "failed" after "started", and the error carries the full path.
TEST_F(UploadCommand, AFileThatFailsTheCheck) {
  auto result = upload((folder / "notes.txt").string());
  EXPECT_EQ(result.error(), AppError::file("File not found. It may have been moved or deleted.", (folder / "notes.txt").string()));
  EXPECT_EQ(app.events(), status_events({event("started", "notes.txt"),
                                         event("failed", "notes.txt", "File not found. It may have been moved or deleted.")}));
  EXPECT_TRUE(backend.requests().empty());
}

// display_name takes the last path component and ignores a trailing slash. A name that is not
// valid UTF-8, a final "..", or the root falls back to "file".
TEST_F(UploadCommand, DisplayNames) {
  EXPECT_EQ(display_name("/a/b/report.pdf"), "report.pdf");
  EXPECT_EQ(display_name("/a/b/"), "b");
  EXPECT_EQ(display_name("/a/\xff.pdf"), "file");
  EXPECT_EQ(display_name("/a/.."), "file");
  EXPECT_EQ(display_name("/"), "file");
}

// When events cannot be sent, the call returns an Internal error and no request is made, so the
// "started" event goes out before the upload begins.
TEST_F(UploadCommand, AnEventThatCannotBeSentFailsTheCall) {
  app.fail_with("the window is gone");
  EXPECT_EQ(upload(file).error(), AppError::internal("Application error: the window is gone"));
  EXPECT_TRUE(backend.requests().empty());
}

// The bridge decodes arguments before running the command. The string "true" for windowVisible is
// rejected with a type error and no event. A real boolean runs the command, which in the harness's
// state fails with the recoverable sign-in error after "started".
TEST_F(UploadCommand, ThroughTheBridge) {
  test_support::Harness h;
  auto recording = std::make_shared<test_support::RecordingAppHandle>();
  // Replacing the harness context's app sends the command's events to this recording.
  h.context.app = recording;
  const auto bad = h.invoke("upload_file", {{"filePath", file}, {"windowVisible", "true"}});
  EXPECT_EQ(bad.json, nlohmann::json("invalid args `windowVisible` for command `upload_file`: invalid type: "
                                     "string \"true\", expected a boolean").dump());
  EXPECT_TRUE(recording->events().empty());
  const auto signed_out = h.invoke("upload_file", {{"filePath", file}, {"windowVisible", true}});
  EXPECT_EQ(signed_out.json, R"({"message":"Please sign in again.","recoverable":true,"type":"Auth"})");
  EXPECT_EQ(recording->events(), status_events({event("started", "report.pdf")}));
}

}  // namespace
}  // namespace tessarindle::commands::upload
