// The tray's menu and icon handlers, the icon they build, and the sign-out
// the menu starts.
#include "tray.hpp"

#include <stdlib.h>

#include <filesystem>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_backend/fake_backend.hpp"
#include "signed_out_state.hpp"
#include "temp_folder.hpp"
#include "recording_app_handle.hpp"
#include "services/keychain.hpp"
#include "platform/system/env.hpp"

namespace tessarindle {
namespace {

namespace fs = std::filesystem;
namespace keychain = services::keychain;
namespace tray = platform::tray;
using platform::shell::WindowOperation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using Operations = std::vector<WindowOperation>;

const Operations kShowAndFocus{WindowOperation::Show, WindowOperation::Focus};
const Operations kBringUp{WindowOperation::Show, WindowOperation::Unminimize, WindowOperation::Focus};
// What the tray's sign-out tells the page: a sign-out, not an expired session.
const auto kSignedOut = Pair("auth-required", R"({"reason":"signed_out"})");

// The fixture's members are built in declaration order: the temporary folder first, then the
// environment override that points APPDATA and XDG_DATA_HOME inside it, then the fake backend,
// state aimed at that backend's URL, and a recording app handle. Tests may replace app, and menu
// always passes the current one.
class Tray : public ::testing::Test {
 protected:
  // Runs the handler and waits for every task it started.
  void menu(std::string_view id, SharedState& with) {
    {
      // The inner braces end this runtime before menu returns, so the tasks the handler started
      // have finished before the test reads the backend, the keychain or the recordings.
      platform::runtime::Runtime runtime;
      // The context is built from the fixture's current app, so a test that swaps in a fresh
      // handle before calling menu gets a clean record.
      handle_tray_menu_event(CommandContext{with, runtime, app}, id);
    }
  }
  // ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on even when
  // a secret or the session could not be stored.
  void signed_in_with_secrets() {
    for (auto name : {keychain::kRefreshToken, keychain::kUserEmail, keychain::kUserPassword}) {
      ASSERT_TRUE(keychain::save_secret(name, "stored"));
    }
    // The session's access token is the one the sign-out test expects in the logout request's
    // Bearer header.
    ASSERT_TRUE(state.lock([](AppState& s) {
      s.session = services::auth_service::Session{"access-held", "refresh-held", "e@x", "u", 4'000'000'000};
    }));
  }
  // read_secret's result is dereferenced first, then tested for a value, so a secret counts as
  // gone only when the read succeeded and found nothing.
  bool secrets_gone() {
    for (auto name : {keychain::kRefreshToken, keychain::kUserEmail, keychain::kUserPassword}) {
      if (*keychain::read_secret(name)) return false;
    }
    return true;
  }

  test_support::TempFolder home{"tessarindle-tray"};
  platform::env::Override env{{"APPDATA", (home / "appdata").string()}, {"XDG_DATA_HOME", (home / "data").string()}};
  test_support::FakeBackend backend;
  SharedState state{test_support::state_for(backend.base_url())};
  std::shared_ptr<test_support::RecordingAppHandle> app = std::make_shared<test_support::RecordingAppHandle>();
};

// Each row gives a menu id with the window operations, exit code and events it should yield. Ids
// match case-sensitively, so "Show" and "QUIT" do nothing, and the hyphenated "sign-out" is not
// the sign-out item, which is "sign_out".
TEST_F(Tray, MenuItemsByTheirExactId) {
  const struct {
    const char* id;
    std::vector<test_support::RecordingAppHandle::WindowOperations> operations;
    std::optional<int> exit;
  } cases[] = {
      {"show", {{"main", kShowAndFocus}}, std::nullopt},
      {"quit", {}, 0},
      {"Show", {}, std::nullopt},
      {"QUIT", {}, std::nullopt},
      {"sign-out", {}, std::nullopt},
      {"", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new handle for each row keeps one row's operations and exit code out of the next.
    app = std::make_shared<test_support::RecordingAppHandle>();
    menu(c.id, state);
    EXPECT_EQ(app->window_operations(), c.operations) << c.id;
    EXPECT_EQ(app->exit_code(), c.exit) << c.id;
    EXPECT_THAT(app->events(), IsEmpty()) << c.id;
  }
  // No row reached the backend, which confirms that none of these ids started a sign-out.
  EXPECT_THAT(backend.requests(), IsEmpty());
}

// Only a Click with the left button in the Up state raises the window. Down, the other buttons,
// double clicks and the hover events leave it alone.
TEST_F(Tray, OnlyTheLeftButtonReleasedBringsTheWindowUp) {
  using K = tray::IconEventKind;
  using B = tray::MouseButton;
  using S = tray::ButtonState;
  const struct {
    tray::IconEvent event;
    bool brings_up;
  } cases[] = {
      {{K::Click, "main", {}, {}, B::Left, S::Up}, true},
      {{K::Click, "main", {}, {}, B::Left, S::Down}, false},
      {{K::Click, "main", {}, {}, B::Right, S::Up}, false},
      {{K::Click, "main", {}, {}, B::Middle, S::Up}, false},
      {{K::DoubleClick, "main", {}, {}, B::Left, std::nullopt}, false},
      {{K::Enter, "main", {}, {}, std::nullopt, std::nullopt}, false},
      {{K::Move, "main", {}, {}, std::nullopt, std::nullopt}, false},
      {{K::Leave, "main", {}, {}, std::nullopt, std::nullopt}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // This handler takes the handle directly, with no context, so a stack handle is enough for
    // each row.
    test_support::RecordingAppHandle handle;
    handle_tray_icon_event(handle, cases[i].event);
    if (cases[i].brings_up) {
      EXPECT_THAT(handle.window_operations(), ElementsAre(Pair("main", kBringUp))) << i;
    } else {
      EXPECT_THAT(handle.window_operations(), IsEmpty()) << i;
    }
  }
}

// The icon factory is injected. The lambda keeps the spec setup_tray built, so the test can
// inspect it, and keeps a raw pointer to the icon it returns.
TEST_F(Tray, SetupBuildsTheIconMainWithItsMenuAndHandlers) {
  // The spec's image has to point at this same buffer, so the pixels must outlive the built spec.
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  std::optional<tray::IconSpec> built;
  platform::runtime::Runtime runtime;
  tray::Icon* made = nullptr;
  auto ready = setup_tray(CommandContext{state, runtime, app}, {{1, 1, pixel}, "Tessarindle", "Tessarindle"},
                          [&](tray::IconSpec spec) -> std::expected<std::unique_ptr<tray::Icon>, std::string> {
                            built = std::move(spec);
                            auto icon = std::make_unique<tray::Icon>();
                            made = icon.get();
                            return icon;
                          });
  // The program keeps its icon until the process ends; the test's ends with the test.
  const std::unique_ptr<tray::Icon> kept(made);
  ASSERT_TRUE(ready);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->id, "main");
  EXPECT_EQ(built->title, "Tessarindle");
  EXPECT_EQ(built->tooltip, "Tessarindle");
  EXPECT_EQ(built->image.rgba.data(), pixel);
  std::vector<std::tuple<std::string, std::string, bool>> items;
  // Menu entries are flattened to tuples so their order and flags can be matched in one assertion:
  // show, sign_out and quit, all enabled.
  for (const auto& item : built->menu) items.emplace_back(item.id, item.text, item.enabled);
  EXPECT_THAT(items, ElementsAre(std::tuple{"show", "Show Window", true}, std::tuple{"sign_out", "Sign Out", true},
                                 std::tuple{"quit", "Quit", true}));
  // Calling the spec's stored callbacks shows setup wired them to the same handlers tested above.
  // Both actions land on the fixture's app, in call order.
  built->on_menu("show");
  built->on_icon({tray::IconEventKind::Click, "main", {}, {}, tray::MouseButton::Left, tray::ButtonState::Up});
  EXPECT_THAT(app->window_operations(), ElementsAre(Pair("main", kShowAndFocus), Pair("main", kBringUp)));
}

// The factory's error text is kept inside an Internal error, prefixed with "Application error: ".
TEST_F(Tray, ASetupFailureIsAnApplicationError) {
  platform::runtime::Runtime runtime;
  auto ready = setup_tray(CommandContext{state, runtime, app}, {},
                          [](tray::IconSpec) -> std::expected<std::unique_ptr<tray::Icon>, std::string> {
                            return std::unexpected(std::string("no session bus"));
                          });
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().to_json().dump(), R"({"message":"Application error: no session bus","type":"Internal"})");
}

// One logout request carries the held access token. After it, the three secrets and the in-memory
// session are gone, one signed-out event reaches the page, and the main window is shown and
// focused.
TEST_F(Tray, SignOutSignsOutTellsThePageAndShowsTheWindowWhatever) {
  signed_in_with_secrets();
  menu("sign_out", state);
  ASSERT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(backend.requests()[0].path, "/api/v1/auth/logout");
  EXPECT_EQ(backend.requests()[0].header("Authorization"), "Bearer access-held");
  EXPECT_TRUE(secrets_gone());
  // value() throws if the lock itself failed, so this line also checks that the state is still
  // usable.
  EXPECT_TRUE(state.lock([](AppState& s) { return !s.session; }).value());
  EXPECT_THAT(app->events(), ElementsAre(kSignedOut));
  EXPECT_THAT(app->window_operations(), ElementsAre(Pair("main", kShowAndFocus)));

  // Signed out already, and with the backend out of reach: the same for the page.
  SharedState offline{test_support::state_for("http://127.0.0.1:1")};
  // A fresh handle keeps the first half's recordings out of the second half's checks.
  app = std::make_shared<test_support::RecordingAppHandle>();
  menu("sign_out", offline);
  EXPECT_THAT(app->events(), ElementsAre(kSignedOut));
  EXPECT_THAT(app->window_operations(), ElementsAre(Pair("main", kShowAndFocus)));
}

// The lambda's throw leaves lock through EXPECT_ANY_THROW, which makes this the broken state the
// sign-out is run against. With event sending set to fail as well, the window is still shown, and
// the backend gets no request.
TEST_F(Tray, AFailingSignOutStillTellsThePage) {
  SharedState broken{test_support::state_for(backend.base_url())};
  EXPECT_ANY_THROW((void)broken.lock([](AppState&) -> int { throw 1; }));
  app->fail_with("the application is gone");
  menu("sign_out", broken);
  EXPECT_THAT(app->window_operations(), ElementsAre(Pair("main", kShowAndFocus)));
  EXPECT_THAT(backend.requests(), IsEmpty());
}

// Both handlers share one runtime, and its scope closes only after both were started. Each
// sign-out still makes its own logout request, sends its own event and shows the window.
TEST_F(Tray, TwoQuickSignOutsRunTwoTasksToTheEnd) {
  {
    platform::runtime::Runtime runtime;
    const CommandContext context{state, runtime, app};
    handle_tray_menu_event(context, "sign_out");
    handle_tray_menu_event(context, "sign_out");
  }
  EXPECT_EQ(backend.requests().size(), 2u);
  EXPECT_THAT(app->events(), ElementsAre(kSignedOut, kSignedOut));
  EXPECT_EQ(app->window_operations().size(), 2u);
}

}  // namespace
}  // namespace tessarindle
