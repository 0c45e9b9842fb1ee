/*
 * Checks the application context built from an asset table (identity, main window, security
 * policy, tray, build and bundle settings, package data and both icon images), then the version
 * and server-URL parsers. AppContextTest builds one context per suite from an empty table and
 * shares it read-only across its tests. The plain tests build their own contexts to check that
 * page files are kept in place and that bad version text fails the build. parse_semver and
 * parse_server_url are each given lists of accepted and refused texts.
 */
#include "context/app_context.hpp"

#include <algorithm>
#include <array>
#include <ranges>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/icon_pixels.hpp"

namespace tessarindle::context {
namespace {

using ::testing::ElementsAre;

class AppContextTest : public ::testing::Test {
 protected:
  // Built once for the whole suite; ASSERT_TRUE returns from this function on failure, leaving
  // context_ null.
  static void SetUpTestSuite() {
    auto built = build_app_context(AssetTable{});
    ASSERT_TRUE(built) << built.error();
    // Moved to the heap so the static pointer owns it until TearDownTestSuite deletes it.
    context_ = new AppContext(std::move(*built));
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  static const AppContext& context() { return *context_; }

 private:
  static inline AppContext* context_ = nullptr;
};

TEST_F(AppContextTest, Identity) {
  const auto& identity = context().identity;
  EXPECT_EQ(identity.product_name, "Tessarindle");
  EXPECT_EQ(identity.version, "1.0.0");
  // Reverse domain, three labels, 22 characters.
  EXPECT_EQ(identity.identifier.size(), 22u);
  EXPECT_EQ(std::ranges::count(identity.identifier, '.'), 2);
}

TEST_F(AppContextTest, MainWindow) {
  const auto& w = context().window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tessarindle");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(820, 900));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(760, 820));
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);

  // Each entry is true when the flag has its expected value: the negated flags are expected off,
  // the rest on.
  const std::pair<const char*, bool> flags[] = {
      {"center", w.center},
      {"maximizable", !w.maximizable},
      {"resizable", w.resizable},
      {"minimizable", w.minimizable},
      {"closable", w.closable},
      {"create", w.create},
      {"visible", w.visible},
      {"focus", w.focus},
      {"focusable", w.focusable},
      {"decorations", w.decorations},
      {"drag_drop_enabled", w.drag_drop_enabled},
      {"fullscreen", !w.fullscreen},
      {"maximized", !w.maximized},
      {"transparent", !w.transparent},
      {"always_on_top", !w.always_on_top},
      {"always_on_bottom", !w.always_on_bottom},
      {"visible_on_all_workspaces", !w.visible_on_all_workspaces},
      {"skip_taskbar", !w.skip_taskbar},
      {"incognito", !w.incognito},
      {"javascript_disabled", !w.javascript_disabled},
      {"zoom_hotkeys_enabled", !w.zoom_hotkeys_enabled},
  };
  for (const auto& [name, as_expected] : flags) EXPECT_TRUE(as_expected) << name;

  // These optional settings are all left unset.
  EXPECT_FALSE(w.theme || w.devtools || w.background_color || w.background_throttling || w.prevent_overflow);
  EXPECT_FALSE(w.user_agent || w.proxy_url || w.data_directory || w.parent);
}

TEST_F(AppContextTest, SecurityPolicyIsExact) {
  EXPECT_EQ(context().csp,
            "default-src 'self'; img-src 'self' asset: data:; style-src 'self'; script-src 'self'; "
            "connect-src 'self' http://localhost:1420");
  EXPECT_EQ(context().csp.size(), 126u);
}

TEST_F(AppContextTest, DeclaredTrayBuildAndBundle) {
  const auto& tray = context().tray;
  EXPECT_FALSE(tray.id);
  EXPECT_EQ(tray.icon_path, "icons/icon.png");
  EXPECT_EQ(tray.tooltip, "Tessarindle");
  EXPECT_FALSE(tray.title);
  EXPECT_TRUE(tray.icon_as_template);
  EXPECT_TRUE(tray.menu_on_left_click);
  EXPECT_TRUE(tray.show_menu_on_left_click);

  // The dev URL is stored parsed, in the only form ParseServerUrl accepts.
  EXPECT_EQ(context().build.dev_url, (ServerUrl{"http", "localhost", 1420, "/"}));
  EXPECT_EQ(context().build.frontend_dist, "../dist");
  EXPECT_THAT(context().bundle.icons, ElementsAre("icons/32x32.png", "icons/128x128.png",
                                                  "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"));
  EXPECT_TRUE(context().plugins.empty());
}

TEST_F(AppContextTest, PackageInformation) {
  const auto& package = context().package;
  EXPECT_EQ(package.name, "Tessarindle");
  EXPECT_EQ(package.version, (Semver{1, 0, 0, "", ""}));
  EXPECT_EQ(package.authors, "QUORBELL");
  EXPECT_EQ(package.description, "Desktop uploader for Tessarindle");
  EXPECT_EQ(package.package_name, "tessarindle");
}

// The pixel at (x, y) as RGBA.
std::array<std::uint8_t, 4> pixel(const Image& image, unsigned x, unsigned y) {
  // Row-major, four bytes per pixel: in a 32-wide image (1, 0) starts at byte 4 and (0, 1) at byte
  // 128; y is widened to size_t before the multiply.
  const auto at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST_F(AppContextTest, ImagesShowThePicture) {
  constexpr std::array<std::uint8_t, 4> kBlue = {32, 114, 230, 255}, kWhite = {255, 255, 255, 255};
  const struct {
    const Image& image;
    unsigned side;
    const std::uint8_t* constant;
  } cases[] = {
      {context().default_window_icon, 32, kWindowIconPixels},
      {context().tray_icon, 512, kTrayIconPixels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    ASSERT_EQ(c.image.width, c.side);
    ASSERT_EQ(c.image.height, c.side);
    ASSERT_EQ(c.image.rgba.size(), std::size_t{c.side} * c.side * 4);
    EXPECT_EQ(c.image.rgba.data(), c.constant);  // referenced in place, not copied

    EXPECT_EQ(pixel(c.image, 0, 0)[3], 0);                     // outside the rounded corner
    EXPECT_EQ(pixel(c.image, c.side - 1, c.side - 1)[3], 0);
    // For side 32 these probes fall at 2, 16 and 21; for side 512 at 42, 256 and 341.
    EXPECT_EQ(pixel(c.image, c.side / 12, c.side / 2), kBlue);  // left of the mark
    EXPECT_EQ(pixel(c.image, c.side / 2, c.side / 12), kBlue);  // above the mark
    EXPECT_EQ(pixel(c.image, c.side * 2 / 3, c.side / 2), kWhite);  // on the largest half-disc
  }
}

TEST(AppContext, KeepsThePageFiles) {
  // Static so the bytes outlive the context that refers to them.
  static constexpr std::uint8_t kStream[] = {1, 2, 3};
  AssetTable::Files files;
  files.emplace("/index.html", std::span<const std::uint8_t>(kStream));
  auto context = build_app_context(AssetTable(std::move(files), {}, {}));
  ASSERT_TRUE(context) << context.error();
  ASSERT_TRUE(context->assets);
  const auto stored = context->assets->get("/index.html");
  ASSERT_TRUE(stored);
  // The stored view points at the original bytes, so the table keeps the span rather than a copy.
  EXPECT_EQ(stored->data(), kStream);
}

TEST(AppContext, ABadVersionTextFailsTheBuild) {
  // Too few parts, a leading zero, a prefix and empty text are each refused.
  for (const std::string_view version : {"1.0", "01.0.0", "v1.0.0", ""}) {
    const auto context = build_app_context_with_version(AssetTable{}, version);
    ASSERT_FALSE(context) << version;
    EXPECT_THAT(context.error(), ::testing::HasSubstr("invalid version")) << version;
  }
  // Pre-release text is kept in identity.version as written and split out in package.version.
  const auto context = build_app_context_with_version(AssetTable{}, "2.1.0-rc.1");
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.version, "2.1.0-rc.1");
  EXPECT_EQ(context->package.version, (Semver{2, 1, 0, "rc.1", ""}));
}

TEST(ParseSemver, AcceptsSemanticVersions) {
  // Numeric parts have no leading zeros, pre-release and build text are dot-separated identifiers,
  // and a core part may reach the largest 64-bit unsigned value.
  const struct {
    std::string_view text;
    Semver version;
  } cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-x-y--z", {1, 0, 0, "x-y--z", ""}},
      {"1.0.0-0a", {1, 0, 0, "0a", ""}},  // alphanumeric: a leading zero is fine
      {"1.0.0+001", {1, 0, 0, "", "001"}},  // build metadata may have leading zeros
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+21AF26D3--117B344092BD", {1, 0, 0, "", "21AF26D3--117B344092BD"}},
      {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    const auto version = parse_semver(c.text);
    ASSERT_TRUE(version) << c.text << ": " << version.error();
    EXPECT_EQ(*version, c.version) << c.text;
  }
}

TEST(ParseSemver, RefusesEverythingElse) {
  // Refused: wrong part counts, leading zeros in core parts or numeric pre-release identifiers,
  // empty identifiers or sections, characters other than letters, digits and hyphen, surrounding
  // spaces, leading signs, a core part one past 2^64 - 1, and non-numeric cores.
  for (const std::string_view text : {
           "", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.00", "-1.0.0", "1.0.0-", "1.0.0+",
           "1.0.0-01", "1.0.0-alpha..1", "1.0.0-alpha.", "1.0.0+build..1", "1.0.0-al_pha",
           "1.0.0+b@d", " 1.0.0", "1.0.0 ", "a.b.c", "1..0", "1.0.0-rc+", "18446744073709551616.0.0",
           "+1.0.0", "1.0.x",
       }) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

// Only scheme, host, an explicit port and a path of exactly "/" are accepted.
TEST(ParseServerUrl, OnlyTheRootOfAServer) {
  EXPECT_EQ(parse_server_url("http://localhost:1420/"), (ServerUrl{"http", "localhost", 1420, "/"}));
  EXPECT_EQ(parse_server_url("https://dev.example-1.test:65535/"),
            (ServerUrl{"https", "dev.example-1.test", 65535, "/"}));
  // Refused: a missing or longer path, a missing host or port, port 0 or above 65535, a port with
  // a leading zero, sign or letter, an upper-case scheme or host, an empty label or one starting
  // with a hyphen, user info, a query, and text before the scheme.
  for (const std::string_view text : {
           "", "http://localhost:1420", "http://localhost/", "http://localhost:1420/index.html",
           "http://localhost:1420//", "http://:1420/", "http://localhost:0/", "http://localhost:01420/",
           "http://localhost:65536/", "http://localhost:14x0/", "HTTP://localhost:1420/",
           "http://LocalHost:1420/", "http://-local:1420/", "http://local..host:1420/",
           "http://user@localhost:1420/", "1http://localhost:1420/", "localhost:1420/",
           "http://localhost:1420/?q", "http://localhost:+1420/",
       }) {
    EXPECT_FALSE(parse_server_url(text)) << text;
  }
}

}  // namespace
}  // namespace tessarindle::context
