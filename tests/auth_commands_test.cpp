/*
 * Tests for the sign-in, session restore, renewal and sign-out commands, run against two fake HTTP
 * services: the app's backend and the hosted auth service. The fixture points the data folders at
 * a temporary home so keychain fallback files stay per test, fixes the clock and captures the log,
 * and TearDown checks that no logged line carries a secret. The concurrency tests use a fake
 * route's hold to stop a request in flight, then sign out or sign in before releasing it, so each
 * test fixes one interleaving and checks which outcome survives. PausingStore stops a sign-in in
 * the middle of saving its secrets.
 */
#include "commands/auth.hpp"

#include <stdlib.h>

#include <filesystem>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "fake_backend/fake_backend.hpp"
#include "signed_out_state.hpp"
#include "temp_folder.hpp"
#include "log_capture.hpp"
#include "platform/credential_store/memory_store.hpp"
#include "platform/json/strict.hpp"
#include "platform/system/clock.hpp"
#include "platform/system/env.hpp"
#include "services/hosted_auth.hpp"
#include "services/keychain.hpp"

namespace tessarindle::commands::auth {
namespace {

namespace fs = std::filesystem;
namespace keychain = services::keychain;
using test_support::Answer;
using test_support::FakeBackend;

// The overridden clock always returns this many seconds, so an answer with expires_in 3600 gives
// expires_at == kNow + 3600, and the 300-second renewal window is measured from here.
constexpr std::int64_t kNow = 1'800'000'000;
// Both this key and kPassword are among the strings TearDown requires to be absent from every log
// line.
constexpr const char* kApiKey = "test-hosted-api-key";
constexpr const char* kPassword = "correct horse";

// Builds the answer body shared by the login and refresh routes. The tag names the tokens
// "access-<tag>" and "refresh-<tag>", so a test can tell which answer landed in the state or the
// keychain. The user id is always "user-1". ordered_json keeps the keys in the order written.
std::string auth_body(const std::string& tag, const std::string& email, std::int64_t expires_in = 3600) {
  return nlohmann::ordered_json({{"access_token", "access-" + tag},
                                 {"refresh_token", "refresh-" + tag},
                                 {"expires_in", expires_in},
                                 {"user", {{"id", "user-1"}, {"email", email}}}})
      .dump();
}

class AuthCommands : public ::testing::Test {
 protected:
  // Runs after every test in this fixture, including the concurrency ones, so a failure here
  // points at whichever command logged the text.
  void TearDown() override {
    // Nothing the commands logged may carry a password, a token or the key.
    for (const auto& line : log.lines()) {
      // The "access-" and "refresh-" prefixes match every token auth_body makes, and "stored-pw"
      // is the password store_all saves.
      for (const char* secret : {kPassword, "access-", "refresh-", kApiKey, "stored-pw"}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
  }

  // Gives nullopt when no secret of that name is stored; tests compare against a plain string or
  // test it as a bool.
  std::optional<std::string> secret(std::string_view name) { return *keychain::read_secret(name); }
  // The ASSERT ends only this helper on failure, so a failed store still lets the calling test run
  // on.
  void store(std::string_view name, const std::string& value) { ASSERT_TRUE(keychain::save_secret(name, value)); }
  // Stores all three secrets a restore can use, so both the refresh path and the saved-login path
  // are open.
  void store_all() {
    store(keychain::kRefreshToken, "refresh-stored");
    store(keychain::kUserEmail, "stored@example.com");
    store(keychain::kUserPassword, "stored-pw");
  }
  // A folder in place of the secret's file makes every save of it fail.
  void block_saves_of(std::string_view name) {
    // The path comes from the fallback location under the overridden environment. Removing any
    // existing file first lets the directory take its place.
    const auto path = *keychain::fallback_secret_path(name);
    fs::remove(path);
    fs::create_directories(path);
  }

  // Copies the session out under the state's lock, so the copy can be compared after the lock is
  // released.
  std::optional<Session> held_session() { return *state.lock([](AppState& s) { return s.session; }); }
  // Drops lines that mention "credential", leaving only the command events the expectations list.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      if (line.find("credential") == std::string::npos) out.push_back(line);
    }
    return out;
  }
  // Each matching request adds a bool, which converts to 0 or 1.
  std::size_t requests_to(const FakeBackend& b, std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : b.requests()) n += r.path == path;
    return n;
  }

  // Declared before env, which builds its two paths from it; members are built in declaration
  // order.
  test_support::TempFolder home{"tessarindle-auth"};
  platform::env::Override env{{"APPDATA", (home / "appdata").string()}, {"XDG_DATA_HOME", (home / "data").string()}};
  platform::clock::Override clock{[] { return platform::clock::TimePoint(std::chrono::seconds(kNow)); }};
  FakeBackend backend;
  FakeBackend hosted;
  // Points the hosted auth service at the second fake for this test's lifetime; tests that need
  // another address add their own Override.
  services::hosted_auth::Override settings{{hosted.base_url(), kApiKey}};
  // The state the commands share starts signed out and is pointed at the backend fake.
  SharedState state{test_support::state_for(backend.base_url())};
  test_support::LogCapture log;
};

// Each case checks normalize_email and then email_domain of the normalized text. The ASCII cases
// trace the domain rule: "a@b@c" gives "b", the text between the first two '@'; "ends@" gives an
// empty domain; "no-at-sign" and the all-blank input, which normalizes to "", both give "unknown".
TEST(EmailNormalisation, TrimsWhiteSpaceAndLowerCasesFully) {
  const struct {
    const char* typed;
    const char* normalized;
    const char* domain;
  } cases[] = {
      {" Ann.Lee@Example.COM ", "ann.lee@example.com", "example.com"},
      {"\t\xe3\x80\x80\xc2\xa0\xc3\x89lise@\xc3\x89""COLE.fr\n\r", "\xc3\xa9lise@\xc3\xa9""cole.fr", "\xc3\xa9""cole.fr"},
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3@x", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82@x", "x"},  // final sigma
      {"no-at-sign", "no-at-sign", "unknown"},
      {"a@b@c", "a@b@c", "b"},
      {"ends@", "ends@", ""},
      {"   ", "", "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_email(c.typed), c.normalized) << c.typed;
    EXPECT_EQ(email_domain(normalize_email(c.typed)), c.domain) << c.typed;
  }
}

// The request carries the trimmed, lower-cased e-mail, but what is stored is the e-mail from the
// answer. The previous session, graph list and active graph are all replaced, and the log names
// only the domain.
TEST_F(AuthCommands, LoginSendsTheNormalisedEmailAndStoresTheAnsweredOne) {
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("new", "answered@example.com")});
  ASSERT_TRUE(state.lock([](AppState& s) {
    s.session = Session{"old", "old", "old@x", "u0", 1};
    s.graph_list = {{"g", "G", true, {}}};
    s.active_graph = s.graph_list[0];
  }));
  // The leading and trailing spaces and capitals show the request body is normalized, checked
  // below at requests().at(0).
  auto user = login(state, "  Typed.User@Example.COM ", kPassword);
  ASSERT_TRUE(user) << user.error().message();
  EXPECT_EQ(*user, (SessionUser{"answered@example.com", "user-1"}));
  EXPECT_EQ(to_json(*user).dump(), R"({"email":"answered@example.com","user_id":"user-1"})");

  auto body = platform::json::parse_strict(backend.requests().at(0).body);
  EXPECT_EQ(body->at("email"), "typed.user@example.com");
  EXPECT_EQ(body->at("password"), kPassword);
  EXPECT_EQ(held_session()->access_token, "access-new");
  // A new sign-in drops the previous user's graphs, and the active graph with them.
  EXPECT_TRUE(state.lock([](AppState& s) { return s.graph_list.empty() && !s.active_graph; }).value());
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-new");
  EXPECT_EQ(secret(keychain::kUserEmail), "answered@example.com");
  EXPECT_EQ(secret(keychain::kUserPassword), kPassword);
  EXPECT_EQ(*saved_email(), "answered@example.com");
  EXPECT_EQ(events(), (std::vector<std::string>{R"( INFO login_started email_domain="example.com")",
                                                R"( INFO auth_response source="backend_login" status=200)",
                                                " INFO login_completed"}));
}

// A blank e-mail and an empty password are each refused before any request is sent, and nothing is
// logged.
TEST_F(AuthCommands, LoginRefusesEmptyInputWithoutARequest) {
  for (auto [email, password] : {std::pair{" \t ", "pw"}, std::pair{"a@b.c", ""}}) {
    EXPECT_EQ(login(state, email, password).error(), AppError::auth("Enter your email and password.", true));
  }
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(events().empty());
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("a", "a@b.c")});
  // The password is not trimmed, so a single space passes the emptiness check and the request is
  // sent.
  EXPECT_TRUE(login(state, "a@b.c", " "));  // a password of one space is a password
}

TEST_F(AuthCommands, AFailedLoginStoresNothing) {
  backend.answer("POST", "/api/v1/auth/login", {.status = 401, .body = "no"});
  // A 401 answer becomes the wrong-credentials message. No session is held and no refresh token is
  // stored.
  EXPECT_EQ(login(state, "a@b.c", kPassword).error(), AppError::auth("Incorrect email or password.", true));
  EXPECT_FALSE(held_session());
  EXPECT_FALSE(secret(keychain::kRefreshToken));
  EXPECT_EQ(events().back(), R"( WARN login_failed Incorrect email or password.)");
}

// Secrets are saved in the order token, e-mail, password. Blocking the e-mail's save leaves the
// token saved and the password skipped, yet login still returns the user.
TEST_F(AuthCommands, ALoginWhoseSecondSaveFailsStillSignsIn) {
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("new", "a@b.c")});
  block_saves_of(keychain::kUserEmail);
  ASSERT_TRUE(login(state, "a@b.c", kPassword));
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-new");
  EXPECT_FALSE(secret(keychain::kUserPassword));  // skipped after the failure
  EXPECT_TRUE(held_session());
  // Index 2 follows login_started and auth_response: the warning is logged after the answer and
  // before anything else.
  EXPECT_EQ(events().at(2), R"( WARN failed_to_persist_login error=Couldn't read this file.)");
}

// Without a stored refresh token or password, an e-mail alone leads to no request and an empty
// result.
TEST_F(AuthCommands, CheckSessionWithNothingStored) {
  EXPECT_EQ(*check_session(state), std::nullopt);
  store(keychain::kUserEmail, "only@email.com");  // no password, no token
  EXPECT_EQ(*check_session(state), std::nullopt);
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(events().empty());
}

// A renewal stores the new token and the answered e-mail but keeps the stored password. The
// session expiry is kNow plus the answer's 3600 seconds.
TEST_F(AuthCommands, CheckSessionRenewsWithTheStoredToken) {
  store_all();
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 200, .body = auth_body("renewed", "new@example.com")});
  auto user = check_session(state);
  ASSERT_TRUE(user && *user);
  EXPECT_EQ((*user)->email, "new@example.com");
  EXPECT_EQ(platform::json::parse_strict(backend.requests().at(0).body)->at("refresh_token"), "refresh-stored");
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-renewed");
  EXPECT_EQ(secret(keychain::kUserEmail), "new@example.com");
  EXPECT_EQ(secret(keychain::kUserPassword), "stored-pw");
  EXPECT_EQ(held_session()->expires_at, kNow + 3600);
  EXPECT_EQ(events().back(), R"( INFO event="session_restored")");
}

// The refresh 401 makes check_session sign in with the stored e-mail and password. The login
// request is the second one, at index 1, and its tokens replace the stored ones.
TEST_F(AuthCommands, CheckSessionFallsBackToTheStoredLogin) {
  store_all();
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 401, .body = "expired"});
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("relogin", "stored@example.com")});
  auto user = check_session(state);
  ASSERT_TRUE(user && *user);
  auto body = platform::json::parse_strict(backend.requests().at(1).body);
  EXPECT_EQ(body->at("email"), "stored@example.com");
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-relogin");
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"( INFO auth_response source="backend_refresh" status=401)",
                          R"( WARN auth_rejected source="backend_refresh" status=401 body=expired)",
                          R"( WARN session_refresh_failed_trying_saved_login Incorrect email or password.)",
                          R"( INFO auth_response source="backend_login" status=200)",
                          R"( INFO event="session_restored_with_saved_login")"}));
}

// A 400 on refresh with no stored password to fall back on deletes the stored token, and no login
// request is made.
TEST_F(AuthCommands, ARejectedTokenWithoutAStoredPasswordIsDeleted) {
  store(keychain::kRefreshToken, "refresh-stored");
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 400, .body = "{}"});
  EXPECT_EQ(*check_session(state), std::nullopt);
  EXPECT_FALSE(secret(keychain::kRefreshToken));
  EXPECT_EQ(requests_to(backend, "/api/v1/auth/login"), 0u);
}

// Neither the backend nor the hosted service can be reached, so both the renewal and the
// saved-login attempt fail. Every stored secret is then deleted; no auth_response lines appear
// because no answer ever came.
TEST_F(AuthCommands, AStartWithoutNetworkDeletesEverySecret) {
  SharedState offline{test_support::state_for("http://127.0.0.1:1")};
  services::hosted_auth::Override unreachable{{"http://127.0.0.1:1", kApiKey}};
  store_all();
  EXPECT_EQ(*check_session(offline), std::nullopt);
  for (auto name : {keychain::kRefreshToken, keychain::kUserEmail, keychain::kUserPassword}) {
    EXPECT_FALSE(secret(name)) << name;
  }
  EXPECT_EQ(events(), (std::vector<std::string>{
                          " WARN session_refresh_failed_trying_saved_login Can't reach Tessarindle. Check your internet connection.",
                          " WARN saved_login_failed Can't reach Tessarindle. Check your internet connection."}));
}

TEST_F(AuthCommands, ASaveFailureAfterARenewedRestoreIsPassedOver) {
  store_all();
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 200, .body = auth_body("renewed", "e@x")});
  // The hold stops the refresh request after check_session has read the stored secrets, so the
  // save can be blocked between that read and the write.
  auto hold = backend.hold("POST", "/api/v1/auth/refresh");
  Result<std::optional<SessionUser>> restored = std::optional<SessionUser>();
  std::thread restoring([&] { restored = check_session(state); });
  hold.wait_until_held();
  block_saves_of(keychain::kRefreshToken);
  hold.release();
  restoring.join();
  ASSERT_TRUE(restored && *restored);
  EXPECT_TRUE(held_session());
  // The token save failed, so the e-mail save was skipped and the old stored e-mail remains
  // instead of the answered "e@x".
  EXPECT_EQ(secret(keychain::kUserEmail), "stored@example.com");  // the second save was skipped
  EXPECT_EQ(events().at(1), R"( WARN failed to persist refreshed token error=Couldn't read this file.)");
}

// Unlike the renewed restore above, a restore through the stored login fails when a save fails.
// The token is saved before the blocked e-mail, the password is untouched, and no session is held.
TEST_F(AuthCommands, ASaveFailureAfterASignInWithTheStoredLoginFailsTheRestore) {
  store(keychain::kUserEmail, "stored@example.com");
  store(keychain::kUserPassword, "stored-pw");
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("relogin", "stored@example.com")});
  auto hold = backend.hold("POST", "/api/v1/auth/login");
  Result<std::optional<SessionUser>> restored = std::optional<SessionUser>();
  std::thread restoring([&] { restored = check_session(state); });
  hold.wait_until_held();  // everything is read by now
  block_saves_of(keychain::kUserEmail);
  hold.release();
  restoring.join();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), AppError::file("Couldn't read this file.", ""));
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-relogin");
  EXPECT_EQ(secret(keychain::kUserPassword), "stored-pw");
  EXPECT_FALSE(held_session());
  EXPECT_EQ(events().back(), R"( INFO auth_response source="backend_login" status=200)");
}

TEST_F(AuthCommands, AnUndecryptableTokenFailsAndStaysInPlace) {
  store_all();
  const auto path = *keychain::fallback_secret_path(keychain::kRefreshToken);
  // Removing the data folder makes the stored token undecryptable. check_session and saved_email
  // both report the decrypt error, and the token file is left on disk.
  fs::remove_all(home / "data");  // another user's key from now on
  auto restored = check_session(state);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), AppError::internal("Windows could not decrypt saved credentials."));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(saved_email().error(), AppError::internal("Windows could not decrypt saved credentials."));
}

TEST_F(AuthCommands, LogoutClearsEverythingWhateverTheServicesSay) {
  store_all();
  ASSERT_TRUE(state.lock([](AppState& s) {
    s.session = Session{"access-held", "refresh-held", "e@x", "u", kNow + 9999};
    s.graph_list = {{"g", "G", true, {}}};
    s.active_graph = s.graph_list[0];
  }));
  {
    // The runtime's scope ends before the checks below, so both services have received their
    // logout requests by then.
    platform::runtime::Runtime runtime;  // waits for the services to be told
    ASSERT_TRUE(logout(state, runtime));
  }
  // The backend is told with the held access token as a bearer token.
  EXPECT_EQ(backend.requests().at(0).header("Authorization"), "Bearer access-held");
  // The backend fake has no logout answer configured, and the hosted service's logout is still
  // called.
  EXPECT_EQ(hosted.requests().at(0).target, "/auth/v1/logout");  // the backend answered 404
  EXPECT_TRUE(state.lock([](AppState& s) { return !s.session && !s.active_graph && s.graph_list.empty(); }).value());
  for (auto name : {keychain::kRefreshToken, keychain::kUserEmail, keychain::kUserPassword}) {
    EXPECT_FALSE(secret(name)) << name;
  }
  EXPECT_EQ(*saved_email(), std::nullopt);
  // Nothing held, nothing stored, nobody answering: still a success.
  SharedState offline{test_support::state_for("http://127.0.0.1:1")};
  platform::runtime::Runtime runtime;
  EXPECT_TRUE(logout(offline, runtime));
}

// A renewal is due when the expiry is within 300 seconds of kNow: +301 keeps the held token, while
// +300, a time already past and a value near INT64_MIN each renew. Every renewal's token becomes
// the held session.
TEST_F(AuthCommands, ARenewalIsDueWithin300Seconds) {
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 200, .body = auth_body("renewed", "e@x")});
  const struct {
    std::int64_t expires_at;
    bool renews;
  } cases[] = {{kNow + 301, false}, {kNow + 300, true}, {kNow - 5, true}, {INT64_MIN + 10, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(state.lock([&](AppState& s) { s.session = Session{"access-held", "refresh-held", "e@x", "u", c.expires_at}; }));
    const auto before = backend.requests().size();
    auto session = ensure_fresh_session(state);
    ASSERT_TRUE(session) << c.expires_at;
    EXPECT_EQ(backend.requests().size() - before, c.renews ? 1u : 0u) << c.expires_at;
    EXPECT_EQ(session->session.access_token, c.renews ? "access-renewed" : "access-held");
    EXPECT_EQ(held_session()->access_token, session->session.access_token);
  }
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-renewed");
}

// With no session the renewal fails at once without a request. A refused renewal keeps both the
// held session and the stored token unchanged.
TEST_F(AuthCommands, RenewalWithoutASessionOrRefused) {
  EXPECT_EQ(ensure_fresh_session(state).error(), AppError::auth("Please sign in again.", true));
  EXPECT_TRUE(backend.requests().empty());
  store(keychain::kRefreshToken, "refresh-stored");
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 401});
  const Session old{"access-held", "refresh-held", "e@x", "u", kNow};
  ASSERT_TRUE(state.lock([&](AppState& s) { s.session = old; }));
  EXPECT_EQ(ensure_fresh_session(state).error(), AppError::auth("Incorrect email or password.", true));
  EXPECT_EQ(held_session(), old);
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-stored");
}

// Blocking the token save does not fail the renewal: the caller and the state both get the new
// access token, and the e-mail save is skipped.
TEST_F(AuthCommands, ARenewalThatCannotBeStoredStillServesTheCaller) {
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 200, .body = auth_body("renewed", "e@x")});
  block_saves_of(keychain::kRefreshToken);
  ASSERT_TRUE(state.lock([](AppState& s) { s.session = Session{"access-held", "refresh-held", "e@x", "u", kNow}; }));
  EXPECT_EQ(ensure_fresh_session(state)->session.access_token, "access-renewed");
  EXPECT_EQ(held_session()->access_token, "access-renewed");
  EXPECT_FALSE(secret(keychain::kUserEmail));  // skipped after the first failure
}

// A sign-out that completes while a renewal, a restore or a sign-in waits for
// its answer must not be undone by that answer.
TEST_F(AuthCommands, ASignOutWinsOverAnAnswerStillOnItsWay) {
  const struct {
    const char* route;
    std::function<void(SharedState&)> prepare;
    std::function<bool(SharedState&)> run;  // true: reported as signed in
  } cases[] = {
      {"/api/v1/auth/refresh",
       [](SharedState& s) { (void)s.lock([](AppState& a) { a.session = Session{"access-held", "refresh-held", "e@x", "u", kNow}; }); },
       [](SharedState& s) { return ensure_fresh_session(s).has_value(); }},
      {"/api/v1/auth/refresh", [](SharedState&) {},
       [](SharedState& s) {
         auto r = check_session(s);
         return r && r->has_value();
       }},
      {"/api/v1/auth/login", [](SharedState&) {}, [](SharedState& s) { return login(s, "e@x", kPassword).has_value(); }},
  };
  // Each case gets its own backend and state, but the keychain is the fixture's, so the token
  // stored here is what logout must remove.
  for (const auto& c : cases) {
    FakeBackend own;
    SharedState s{test_support::state_for(own.base_url())};
    store(keychain::kRefreshToken, "refresh-stored");
    own.answer("POST", c.route, {.status = 200, .body = auth_body("late", "e@x")});
    c.prepare(s);
    // The request is held until after logout returns, so its answer arrives for a session that has
    // already ended.
    auto hold = own.hold("POST", c.route);
    bool signed_in = true;
    std::thread waiting([&] { signed_in = c.run(s); });
    hold.wait_until_held();
    platform::runtime::Runtime runtime;
    ASSERT_TRUE(logout(s, runtime));
    hold.release();
    waiting.join();
    // The late answer must neither report a sign-in nor put back a session or any stored secret.
    EXPECT_FALSE(signed_in) << c.route;
    EXPECT_FALSE(*s.lock([](AppState& a) { return a.session.has_value(); })) << c.route;
    for (auto name : {keychain::kRefreshToken, keychain::kUserEmail, keychain::kUserPassword}) {
      EXPECT_FALSE(secret(name)) << c.route << " " << name;
    }
  }
}

// A sign-out takes effect before the services are told: while their answer
// is still on its way, nothing is left to restore, and another user who signs
// in keeps that sign-in once the answer comes.
TEST_F(AuthCommands, ASignOutIsDoneHereBeforeTheServicesAnswer) {
  store_all();
  ASSERT_TRUE(state.lock([](AppState& s) { s.session = Session{"access-a", "refresh-a", "a@x", "user-a", kNow + 9999}; }));
  backend.answer("POST", "/api/v1/auth/logout", {.status = 204});
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 200, .body = auth_body("a-again", "a@x")});
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("b", "b@x")});
  // Holding the backend's logout request lets the test look at the state while the services have
  // not yet answered.
  auto hold = backend.hold("POST", "/api/v1/auth/logout");
  {
    platform::runtime::Runtime runtime;
    ASSERT_TRUE(logout(state, runtime));
    hold.wait_until_held();
    EXPECT_FALSE(held_session());
    for (auto name : {keychain::kRefreshToken, keychain::kUserEmail, keychain::kUserPassword}) {
      EXPECT_FALSE(secret(name)) << name;
    }
    // Nothing is left stored, so check_session has nothing to restore and sends no refresh
    // request.
    EXPECT_EQ(*check_session(state), std::nullopt);
    EXPECT_EQ(requests_to(backend, "/api/v1/auth/refresh"), 0u);
    hold.release();
  }
  // User b signs in after the held logout answer was released, and b's session and secrets stay.
  ASSERT_TRUE(login(state, "b@x", kPassword));
  EXPECT_EQ(held_session()->access_token, "access-b");
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-b");
  EXPECT_EQ(*saved_email(), "b@x");
}

// A sign-in made while a sign-out of a session still waits for the
// services' answer reaches them only after that answer, on both routes of the
// sign-out. A sign-out with no session ends nothing there: a sign-in right
// after it goes out at once, while the sign-out's own request is still held.
TEST_F(AuthCommands, ASignInFollowsASignOutStillTellingTheServices) {
  // In the first two cases one of the two logout routes is held while a session existed, so the
  // sign-in must wait. In the third no session existed, so the sign-in goes out while the held
  // request is still waiting.
  const struct {
    const char* held_route;
    Answer backend_logout;
    bool session_held;  // at the sign-out; the sign-in waits only then
  } cases[] = {
      {"/api/v1/auth/logout", {.status = 204}, true},
      {"/auth/v1/logout", {.status = 404}, true},
      {"/api/v1/auth/logout", {.status = 204}, false},
  };
  for (const auto& c : cases) {
    FakeBackend own;
    FakeBackend own_hosted;
    services::hosted_auth::Override hosted_here{{own_hosted.base_url(), kApiKey}};
    SharedState s{test_support::state_for(own.base_url())};
    if (c.session_held) {
      ASSERT_TRUE(s.lock([](AppState& a) { a.session = Session{"access-a", "refresh-a", "a@x", "user-a", kNow + 9999}; }));
    }
    own.answer("POST", "/api/v1/auth/logout", c.backend_logout);
    own_hosted.answer("POST", "/auth/v1/logout", {.status = 204});
    // released is set just before the hold is lifted, so a login request seen before that point
    // was sent while the sign-out was still under way.
    std::atomic<bool> released = false;
    std::atomic<bool> sent_while_held = false;
    own.answer_with("POST", "/api/v1/auth/login", [&](const test_support::RecordedRequest&) {
      if (!released) sent_while_held = true;
      return Answer{.status = 200, .body = auth_body("b", "b@x")};
    });
    // A handle on the sign-out tracking object, read before the sign-out, so the test can poll how
    // many sign-ins wait on it.
    const auto under_way = *s.lock([](AppState& a) { return a.sign_outs_under_way; });
    FakeBackend& holder = std::string_view(c.held_route) == "/auth/v1/logout" ? own_hosted : own;
    auto hold = holder.hold("POST", c.held_route);
    platform::runtime::Runtime runtime;
    ASSERT_TRUE(logout(s, runtime));
    hold.wait_until_held();
    std::atomic<bool> signed_in = false;
    std::thread signing_in([&] { signed_in = login(s, "b@x", kPassword).has_value(); });
    // Until the sign-in either waits for the sign-out or overtakes it.
    while (under_way->waiting() == 0 && !sent_while_held) std::this_thread::yield();
    released = true;
    hold.release();
    signing_in.join();
    const std::string name = std::string(c.held_route) + (c.session_held ? "" : " with no session");
    EXPECT_TRUE(signed_in) << name;
    // The sign-in overtakes the held sign-out only when no session was held at the sign-out.
    EXPECT_EQ(sent_while_held, !c.session_held) << name;
    EXPECT_EQ(*s.lock([](AppState& a) { return a.session->access_token; }), "access-b") << name;
  }
}

// A store that stops a save of the password until the test lets it go, so
// that a test can look at the state in the middle of a sign-in.
class PausingStore final : public platform::credential_store::Store {
 public:
  // Only an open for the password account blocks. Since the password is saved last, the token and
  // e-mail opens have already gone through to the memory store. paused_ is set under the mutex and
  // announced before waiting, so wait_until_paused can return while this open is still blocked.
  std::expected<std::unique_ptr<platform::credential_store::Entry>, std::string> open(
      std::string_view service, std::string_view account) override {
    if (account == keychain::kUserPassword) {
      std::unique_lock held(mutex_);
      paused_ = true;
      changed_.notify_all();
      changed_.wait(held, [&] { return released_; });
    }
    return inner_.open(service, account);
  }
  // The predicate covers a notify that comes before this wait and any spurious wake-up.
  void wait_until_paused() {
    std::unique_lock held(mutex_);
    changed_.wait(held, [&] { return paused_; });
  }
  // Lets every open that is blocked, or comes later, through for the rest of the store's life.
  void release() {
    std::lock_guard held(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  platform::credential_store::MemoryStore inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool released_ = false;
};

// While a sign-in stores its secrets, the session it replaces is gone
// already: nothing can copy it together with the new sign-in's generation,
// so no upload, graph-list load or renewal serves the old user as the new.
TEST_F(AuthCommands, ASignInDropsTheOldSessionInTheStepThatMovesTheGeneration) {
  ASSERT_TRUE(state.lock([](AppState& s) {
    s.session = Session{"access-a", "refresh-a", "a@x", "user-a", kNow + 9999};
    s.graph_list = {services::graph_service::GraphSummary{"graph-a", "A's graph", true, std::nullopt}};
    s.active_graph = s.graph_list.front();
  }));
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("b", "b@x")});
  // The Override routes the keychain to this store, so login pauses inside its last save.
  PausingStore store;
  platform::credential_store::Override stores_here(store);
  Result<SessionUser> signed_in = std::unexpected(AppError::internal("not run"));
  std::thread signing_in([&] { signed_in = login(state, "b@x", kPassword); });
  store.wait_until_paused();
  // Called while login is paused, after the old session was dropped and before the new one is
  // held, so there is no session to renew.
  const auto held = ensure_fresh_session(state);
  const auto graphs = *state.lock([](AppState& s) { return std::pair(s.graph_list.size(), s.active_graph); });
  store.release();
  signing_in.join();
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message(), "Please sign in again.");
  // A's graph list and active graph were cleared in that same step, so nothing of A's is visible
  // mid-sign-in.
  EXPECT_EQ(graphs.first, 0u);
  EXPECT_FALSE(graphs.second);
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(held_session()->access_token, "access-b");
}

// However a restore or a renewal interleaves with a sign-out, the user ends
// signed out with nothing stored.
TEST_F(AuthCommands, NoInterleavingWithASignOutLeavesTheUserSignedIn) {
  backend.answer("POST", "/api/v1/auth/refresh", {.status = 200, .body = auth_body("renewed", "e@x")});
  backend.answer("POST", "/api/v1/auth/logout", {.status = 204});
  const struct {
    const char* name;
    std::function<void(SharedState&)> run;
  } cases[] = {
      {"check_session", [](SharedState& s) { (void)check_session(s); }},
      {"ensure_fresh_session", [](SharedState& s) { (void)ensure_fresh_session(s); }},
  };
  for (const auto& c : cases) {
    // Forty rounds start the restore or renewal together with the logout, so scheduling varies
    // between rounds. Every round must end with no session and no stored secret.
    for (int round = 0; round < 40; ++round) {
      store_all();
      ASSERT_TRUE(state.lock([](AppState& s) { s.session = Session{"access-held", "refresh-held", "e@x", "u", kNow}; }));
      platform::runtime::Runtime runtime;
      std::atomic<bool> go = false;
      // The thread spins on go so that the command starts as close as possible to logout.
      std::thread restoring([&] {
        while (!go) std::this_thread::yield();
        c.run(state);
      });
      go = true;
      ASSERT_TRUE(logout(state, runtime));
      restoring.join();
      ASSERT_FALSE(held_session()) << c.name << " round " << round;
      for (auto name : {keychain::kRefreshToken, keychain::kUserEmail, keychain::kUserPassword}) {
        ASSERT_FALSE(secret(name)) << c.name << " round " << round << " " << name;
      }
    }
  }
}

// A sign-in that fails changes nothing: a restore waiting for its answer
// still lands. One that succeeds supersedes the restore.
TEST_F(AuthCommands, OnlyASignInThatIsAnsweredSupersedesARestoreInFlight) {
  const struct {
    Answer login;
    const char* held_token;
  } cases[] = {{{.status = 401}, "access-restored"}, {{.status = 200, .body = auth_body("typed", "e@x")}, "access-typed"}};
  for (const auto& c : cases) {
    FakeBackend own;
    SharedState s{test_support::state_for(own.base_url())};
    store(keychain::kRefreshToken, "refresh-stored");
    own.answer("POST", "/api/v1/auth/refresh", {.status = 200, .body = auth_body("restored", "e@x")});
    own.answer("POST", "/api/v1/auth/login", c.login);
    auto hold = own.hold("POST", "/api/v1/auth/refresh");
    Result<std::optional<SessionUser>> restored = std::nullopt;
    std::thread restoring([&] { restored = check_session(s); });
    hold.wait_until_held();
    EXPECT_EQ(login(s, "e@x", kPassword).has_value(), c.login.status == 200);
    hold.release();
    restoring.join();
    ASSERT_TRUE(restored) << c.held_token;
    EXPECT_EQ(restored->has_value(), c.login.status != 200) << c.held_token;
    EXPECT_EQ(*s.lock([](AppState& a) { return a.session->access_token; }), c.held_token);
    EXPECT_EQ(secret(keychain::kRefreshToken), c.login.status == 200 ? "refresh-typed" : "refresh-restored");
  }
}

// Two sign-ins that overlap: the one answered last is the one that stays.
TEST_F(AuthCommands, OfTwoOverlappingSignInsTheLaterAnswerWins) {
  // Two answers are configured for the same route. The held first sign-in gets "first" only after
  // the second sign-in has finished, so "first" is the later answer.
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("first", "e@x")});
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("second", "e@x")});
  auto hold = backend.hold("POST", "/api/v1/auth/login");
  Result<SessionUser> first = std::unexpected(AppError::internal("not run"));
  std::thread signing_in([&] { first = login(state, "e@x", kPassword); });
  hold.wait_until_held();
  ASSERT_TRUE(login(state, "e@x", kPassword));
  hold.release();
  signing_in.join();
  EXPECT_TRUE(first);
  EXPECT_EQ(held_session()->access_token, "access-first");
  EXPECT_EQ(secret(keychain::kRefreshToken), "refresh-first");
}

// The command harness calls the commands the UI calls by name. "Login" is not handled because
// names must match exactly. A missing argument is reported in the JSON result without any request
// or log line. Extra or array arguments to saved_email are accepted.
TEST_F(AuthCommands, ThroughTheBridge) {
  test_support::Harness h(test_support::state_for(backend.base_url()));
  backend.answer("POST", "/api/v1/auth/login", {.status = 200, .body = auth_body("new", "e@x")});
  bool handled = true;
  h.call("Login", {{"email", "e@x"}, {"password", "pw"}}, &handled);
  EXPECT_FALSE(handled);
  const auto missing = h.invoke("login", {{"email", "e@x"}});
  EXPECT_EQ(missing.json, nlohmann::json("invalid args `password` for command `login`: command login missing "
                                         "required key password").dump());
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(h.invoke("login", {{"email", "e@x"}, {"password", "pw"}}).json, R"({"email":"e@x","user_id":"user-1"})");
  EXPECT_EQ(h.invoke("saved_email", {{"anything", 1}}).json, R"("e@x")");
  // No renewal route anywhere: restored with the stored e-mail and password.
  EXPECT_EQ(h.invoke("check_session", nullptr).json, R"({"email":"e@x","user_id":"user-1"})");
  EXPECT_EQ(h.invoke("logout").json, "null");
  EXPECT_EQ(h.invoke("saved_email", nlohmann::json::array()).json, "null");
}

}  // namespace
}  // namespace tessarindle::commands::auth
