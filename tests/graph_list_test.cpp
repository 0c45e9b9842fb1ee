/*
 * Tests loading the graph list from a fake backend over HTTP. read_graph_list parses bodies, and
 * list_graphs asks the versioned route, falls back to the older route on 404, logs each step, and
 * stores the list and an active graph in shared state. The fixture builds a signed-in AppState
 * against a FakeBackend with the clock pinned to kNow, so the session's expiry an hour later is
 * never reached. Later tests use backend.hold to pause a request and interleave it with sign-out,
 * sign-in and uploads. They show that a load stores nothing once its session is gone, and that an
 * upload never pairs one user's token with another user's graph.
 */
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "commands/auth.hpp"
#include "commands/graphs.hpp"
#include "commands/upload.hpp"
#include "fake_backend/fake_backend.hpp"
#include "log_capture.hpp"
#include "platform/system/clock.hpp"
#include "platform/system/env.hpp"
#include "recording_app_handle.hpp"
#include "services/graph_service.hpp"
#include "temp_folder.hpp"

namespace tessarindle {
namespace {

using services::auth_service::Session;
using services::graph_service::GraphSummary;
using services::graph_service::read_graph_list;
using test_support::Answer;
using test_support::FakeBackend;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr const char* kTwoGraphs =
    R"({"items":[{"id":"g1","name":"Work","is_default":false,"node_count":12},)"
    R"({"id":"g2","name":"Main","is_default":true,"node_count":null}],"total":2})";

TEST(GraphListPayload, FormsAndRefusals) {
  // Accepted: an object with items, a bare array, a missing node_count, and unknown fields even
  // when nested. Refused: any other top-level key, a node_count that isn't a non-negative integer
  // (a string, -1, 1.0), a non-bool is_default, a non-string id, duplicate keys at the top or in
  // an item, a missing name, one bad item among good ones, trailing text and an empty body.
  const struct {
    const char* body;
    int count;  // -1: refused
  } cases[] = {
      {kTwoGraphs, 2},
      {R"([{"id":"g1","name":"Work","is_default":false}])", 1},
      {R"({"items":[]})", 0},
      {"[]", 0},
      {R"({"items":[],"next":{"deep":[1,2]}})", 0},
      {R"({"data":[{"id":"g1","name":"Work","is_default":false}]})", -1},
      {R"({"items":[{"id":"g1","name":"Work","is_default":false,"node_count":"12"}]})", -1},
      {R"({"items":[{"id":"g1","name":"Work","is_default":false,"node_count":-1}]})", -1},
      {R"({"items":[{"id":"g1","name":"Work","is_default":false,"node_count":1.0}]})", -1},
      {R"({"items":[{"id":"g1","name":"Work","is_default":1}]})", -1},
      {R"({"items":[{"id":7,"name":"Work","is_default":true}]})", -1},
      {R"({"items":[{"id":"g1","id":"g1","name":"Work","is_default":true}]})", -1},
      {R"({"items":[{"id":"g1","is_default":true}]})", -1},
      {R"({"items":[],"items":[]})", -1},
      {R"([{"id":"g1","name":"W","is_default":true},{"id":"g2"}])", -1},
      {"[] trailing", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    auto list = read_graph_list(c.body);
    EXPECT_EQ(list ? static_cast<int>(list->size()) : -1, c.count) << c.body;
  }
  auto list = read_graph_list(kTwoGraphs);
  // The API's name field becomes label, and a null node_count becomes nullopt.
  EXPECT_EQ(list->at(0), (GraphSummary{"g1", "Work", false, 12}));
  EXPECT_EQ(list->at(1), (GraphSummary{"g2", "Main", true, std::nullopt}));
}

class GraphList : public ::testing::Test {
 protected:
  // The harness is built last from a complete AppState, which is why h is optional. Members are
  // destroyed in reverse order, so the harness goes before the backend and the clock override.
  GraphList() {
    AppState s;
    s.http_client = *platform::http::Client::create();
    s.api_base_url = backend.base_url();
    // The session expires at kNow + 3600, an hour after the pinned clock.
    s.session = Session{"access-1", "refresh-1", "e@x", "u", kNow + 3600};
    h.emplace(std::move(s));
  }
  SharedState& state() { return h->state; }
  // The sign-in of another user, "b@x", whose token is "access-b".
  void answer_login_of_b() {
    backend.answer("POST", "/api/v1/auth/login",
                   {.status = 200,
                    .body = R"({"access_token":"access-b","refresh_token":"refresh-b","expires_in":3600,)"
                            R"("user":{"id":"user-b","email":"b@x"}})"});
  }
  std::optional<GraphSummary> active() { return *state().lock([](AppState& s) { return s.active_graph; }); }

  // Every clock read returns kNow.
  platform::clock::Override clock{[] { return platform::clock::TimePoint(std::chrono::seconds(kNow)); }};
  FakeBackend backend;
  test_support::LogCapture log;
  std::optional<test_support::Harness> h;
};

TEST_F(GraphList, LoadsTheVersionedRouteWithTheBearerToken) {
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = kTwoGraphs});
  EXPECT_EQ(h->invoke("list_graphs").json,
            R"([{"id":"g1","label":"Work","is_default":false,"node_count":12},)"
            R"({"id":"g2","label":"Main","is_default":true,"node_count":null}])");
  // The request carries the session's access token as a bearer token.
  EXPECT_EQ(backend.requests().at(0).header("Authorization"), "Bearer access-1");
  // With no active graph yet, the default entry g2 is chosen.
  EXPECT_EQ(active()->id, "g2");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{R"( INFO graphs_response endpoint="/api/v1/graphs" status=200)",
                                                   R"( INFO graphs_parsed endpoint="/api/v1/graphs" count=2)",
                                                   " INFO graphs_loaded count=2"}));
}

TEST_F(GraphList, RouteFallbackAndStatuses) {
  // A 404 on /api/v1/graphs leads to /api/graphs, and 404 on both gives the built-in default. Any
  // other first status stops after one request: 401 is an expired session, 500 a Graph error, and
  // a bodiless 204 a Network error. A 401 from the older route is an Auth error too.
  const struct {
    int first, second;
    std::size_t requests;
    std::string outcome;  // the JSON the page receives
  } cases[] = {
      {404, 200, 2, R"([{"id":"g1","label":"Work","is_default":false,"node_count":12},)"
                    R"({"id":"g2","label":"Main","is_default":true,"node_count":null}])"},
      {404, 404, 2, R"([{"id":"default","label":"Default","is_default":true,"node_count":null}])"},
      {404, 401, 2, R"({"message":"Your session has expired. Please sign in again.","recoverable":true,"type":"Auth"})"},
      {401, 200, 1, R"({"message":"Your session has expired. Please sign in again.","recoverable":true,"type":"Auth"})"},
      {500, 200, 1, R"({"message":"Couldn't load your graphs.","type":"Graph"})"},
      {204, 200, 1, R"({"message":"Upload interrupted. Check your connection and try again.","type":"Network"})"},
  };
  for (const auto& c : cases) {
    // Each case gets its own backend so answers and request counts don't carry over between cases.
    FakeBackend own;
    (void)state().lock([&](AppState& s) { s.api_base_url = own.base_url(); });
    // A 204 gets an empty body, since such a reply carries none.
    own.answer("GET", "/api/v1/graphs", {.status = c.first, .body = c.first == 204 ? "" : kTwoGraphs});
    own.answer("GET", "/api/graphs", {.status = c.second, .body = kTwoGraphs});
    EXPECT_EQ(h->invoke("list_graphs").json, c.outcome) << c.first << " " << c.second;
    EXPECT_EQ(own.requests().size(), c.requests) << c.first << " " << c.second;
  }
}

TEST_F(GraphList, ANotFoundWhoseBodyStallsGoesOnToTheOlderRouteAtOnce) {
  using namespace std::chrono_literals;
  // The 404's body never finishes arriving. The fallback must start without waiting for it, well
  // within 5 s.
  backend.answer("GET", "/api/v1/graphs", test_support::stalled_answer(404));
  backend.answer("GET", "/api/graphs", {.status = 200, .body = kTwoGraphs});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(h->invoke("list_graphs").resolved);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(active()->id, "g2");
}

TEST_F(GraphList, BothRoutesMissingGiveTheDefaultGraph) {
  // No answers are queued here, and the logged statuses show that both routes reply 404.
  ASSERT_TRUE(h->invoke("list_graphs").resolved);
  EXPECT_EQ(active(), services::graph_service::builtin_default_graph());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{R"( INFO graphs_response endpoint="/api/v1/graphs" status=404)",
                                                   R"( INFO graphs_response endpoint="/api/graphs" status=404)",
                                                   " WARN graphs_routes_not_found_using_default",
                                                   " INFO graphs_loaded count=1"}));
}

TEST_F(GraphList, TheActiveGraphIsChosenOnlyWhenAbsent) {
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = R"([{"id":"a","name":"A","is_default":false},)"
                                                                  R"({"id":"b","name":"B","is_default":false}])"});
  // Queued answers are used in order, one per request.
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = R"([{"id":"c","name":"C","is_default":true}])"});
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = "[]"});
  ASSERT_TRUE(h->invoke("list_graphs").resolved);
  EXPECT_EQ(active()->id, "a");  // no default: the first
  ASSERT_TRUE(h->invoke("list_graphs").resolved);
  EXPECT_EQ(active()->id, "a");  // kept, though the list no longer holds it
  (void)state().lock([](AppState& s) { s.active_graph.reset(); });
  ASSERT_TRUE(h->invoke("list_graphs").resolved);
  // The empty list leaves no active graph, and the stored list is empty as well.
  EXPECT_EQ(active(), std::nullopt);  // an empty list chooses nothing
  EXPECT_TRUE(state().lock([](AppState& s) { return s.graph_list.empty(); }).value());
}

TEST_F(GraphList, AnUnexpectedStatusLogsTheBodyCutByCharacters) {
  std::string body;
  // 400 three-byte characters make 1,200 bytes. The logged body keeps the first 900 bytes, which
  // is 300 whole characters, so no character is split.
  for (int i = 0; i < 400; ++i) body += "\xe2\x82\xac";  // €
  backend.answer("GET", "/api/v1/graphs", {.status = 503, .body = body, .content_type = "text/plain"});
  EXPECT_FALSE(h->invoke("list_graphs").resolved);
  EXPECT_EQ(log.lines().at(1),
            R"( WARN graphs_unexpected_response endpoint="/api/v1/graphs" status=503 body=)" + body.substr(0, 900));
}

TEST_F(GraphList, AnEchoedAccessTokenIsRedactedInTheLoggedBody) {
  // The body echoes the session's own access token.
  backend.answer("GET", "/api/v1/graphs",
                 {.status = 500, .body = "bad header: Authorization: Bearer access-1", .content_type = "text/plain"});
  EXPECT_FALSE(h->invoke("list_graphs").resolved);
  EXPECT_EQ(log.lines().at(1),
            R"( WARN graphs_unexpected_response endpoint="/api/v1/graphs" status=500 )"
            "body=bad header: Authorization: Bearer [redacted]");
}

TEST_F(GraphList, NoRequestWithoutSessionOrUsableBaseUrl) {
  (void)state().lock([](AppState& s) { s.api_base_url = ""; });
  // An empty base URL fails as a Network error without sending any request.
  EXPECT_EQ(h->invoke("list_graphs").json,
            R"({"message":"Upload interrupted. Check your connection and try again.","type":"Network"})");
  (void)state().lock([](AppState& s) { s.session.reset(); });
  // With no session the message is "Please sign in again." rather than the expired one, and again
  // nothing is sent.
  EXPECT_EQ(h->invoke("list_graphs").json,
            R"({"message":"Please sign in again.","recoverable":true,"type":"Auth"})");
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_FALSE(active());
}

TEST_F(GraphList, TwoLoadsOfOneSessionOverlapAndBothAnswer) {
  constexpr const char* kEarlier = R"([{"id":"e","name":"E","is_default":true}])";
  constexpr const char* kLater = R"([{"id":"l","name":"L","is_default":true}])";
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = kEarlier});
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = kLater});
  // The hold pauses the first request at the backend, and wait_until_held makes sure it is in
  // flight before the second load starts.
  auto hold = backend.hold("GET", "/api/v1/graphs");
  auto first = h->call("list_graphs", nlohmann::json::object());
  hold.wait_until_held();
  auto second = h->call("list_graphs", nlohmann::json::object());
  EXPECT_TRUE(second.get().resolved);  // answered while the first still waits
  hold.release();
  EXPECT_TRUE(first.get().resolved);

  auto stored = *state().lock([](AppState& s) { return s.graph_list; });
  // Which load stores its list last isn't fixed, so either list may stand.
  EXPECT_TRUE(stored == *read_graph_list(kEarlier) || stored == *read_graph_list(kLater));
  ASSERT_TRUE(active());
  EXPECT_TRUE(active()->id == "e" || active()->id == "l");
}

// A load answered after a sign-out and another user's sign-in answers its own
// caller, and leaves the list and the active graph to the new user.
TEST_F(GraphList, ALoadThatOutlivesItsSessionStoresNothing) {
  test_support::TempFolder home{"graph-list-sessions"};
  // Points the app-data folders into the temporary home for the sign-out, sign-in and upload
  // below.
  platform::env::Override env{{"APPDATA", (home / "appdata").string()}, {"XDG_DATA_HOME", (home / "data").string()}};
  const std::string file = (home / "notes.txt").string();
  std::ofstream(file) << "notes";
  // The held load gets the first answer. The upload's own load after b signs in gets the second.
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = R"([{"id":"a-graph","name":"A","is_default":true}])"});
  backend.answer("GET", "/api/v1/graphs", {.status = 200, .body = R"([{"id":"b-graph","name":"B","is_default":true}])"});
  backend.answer("POST", "/api/v1/auth/logout", {.status = 204});
  answer_login_of_b();
  backend.answer("POST", "/api/v1/files/upload", {.status = 200, .body = "{}"});

  auto hold = backend.hold("GET", "/api/v1/graphs");
  auto late = h->call("list_graphs", nlohmann::json::object());
  hold.wait_until_held();
  // Sign-out and b's sign-in both finish while the first user's load is still held.
  ASSERT_TRUE(commands::auth::logout(state(), *h->runtime));
  ASSERT_TRUE(commands::auth::login(state(), "b@x", "pw-b"));
  hold.release();

  // The late load still gives its caller the first user's list.
  EXPECT_EQ(late.get().json, R"([{"id":"a-graph","label":"A","is_default":true,"node_count":null}])");
  EXPECT_EQ(active(), std::nullopt);
  EXPECT_TRUE(state().lock([](AppState& s) { return s.graph_list.empty(); }).value());

  test_support::RecordingAppHandle app;
  // With no active graph, the upload loads the list for b, chooses b-graph and sends it with b's
  // token.
  ASSERT_TRUE(commands::upload::upload_file(state(), app, file, false));
  EXPECT_EQ(active()->id, "b-graph");
  const auto upload = backend.requests().back();
  EXPECT_EQ(upload.path, "/api/v1/files/upload");
  EXPECT_EQ(upload.header("X-Graph-Id"), "b-graph");
  EXPECT_EQ(upload.header("Authorization"), "Bearer access-b");
}

// An upload whose session ends while its graph list loads, with another
// user signed in and that user's graph loaded meanwhile: it sends nothing,
// neither the old token with the new graph nor anything else.
TEST_F(GraphList, AnUploadSendsItsTokenOnlyWithAGraphOfTheSameSignIn) {
  test_support::TempFolder home{"graph-list-upload"};
  platform::env::Override env{{"APPDATA", (home / "appdata").string()}, {"XDG_DATA_HOME", (home / "data").string()}};
  const std::string file = (home / "notes.txt").string();
  std::ofstream(file) << "notes";
  // Answers according to the token, so the list that comes back shows whose session made the
  // request.
  backend.answer_with("GET", "/api/v1/graphs", [](const test_support::RecordedRequest& r) {
    const bool b = r.header("Authorization") == "Bearer access-b";
    return Answer{.status = 200, .body = b ? R"([{"id":"b-graph","name":"B","is_default":true}])"
                                           : R"([{"id":"a-graph","name":"A","is_default":true}])"};
  });
  answer_login_of_b();
  backend.answer("POST", "/api/v1/files/upload", {.status = 200, .body = "{}"});

  auto hold = backend.hold("GET", "/api/v1/graphs");
  test_support::RecordingAppHandle app;
  Result<commands::upload::UploadResult> uploaded = std::unexpected(AppError::internal("not run"));
  // The upload runs on its own thread and stops at the held graph request.
  std::thread uploading([&] { uploaded = commands::upload::upload_file(state(), app, file, false); });
  hold.wait_until_held();
  ASSERT_TRUE(commands::auth::logout(state(), *h->runtime));
  ASSERT_TRUE(commands::auth::login(state(), "b@x", "pw-b"));
  // b's list is loaded and b-graph becomes active while the upload still waits.
  ASSERT_TRUE(commands::graphs::list_graphs(state()));
  hold.release();
  uploading.join();

  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error(), AppError::auth("Please sign in again.", true));
  // No upload request reached the backend at all.
  for (const auto& r : backend.requests()) EXPECT_NE(r.path, "/api/v1/files/upload");
  EXPECT_EQ(active()->id, "b-graph");
}

}  // namespace
}  // namespace tessarindle
