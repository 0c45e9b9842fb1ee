/*
 * Builds the fixed AppContext from compiled-in constants and the given page files: identity, the
 * main window, the page's policy, the tray, build, bundle and package settings, the window's
 * permissions and both images. It fails on only three steps: parsing the development server
 * address, parsing the version as a semantic version, and resolving the main window's permissions.
 * Each failure is returned as its error text. build_app_context passes the program's own version,
 * and build_app_context_with_version takes any other.
 */
#include "context/app_context.hpp"

#include <array>
#include <utility>

#include "context/capability.hpp"
#include "context/icon_pixels.hpp"
#include "version.hpp"

namespace tessarindle::context {
namespace {

using namespace std::string_view_literals;

// Used as the identity and package name, the window title and the tray tooltip.
constexpr std::string_view kProductName = "Tessarindle";
constexpr std::string_view kIdentifier = TESSARINDLE_APP_IDENTIFIER;

// The page's development server: plain HTTP on the loopback, no path.
constexpr std::string_view kDevOrigin = "http://localhost:1420";

// What the page of window "main" is granted.
constexpr std::array kMainWindowPermissions = {
    "core:default"sv,
    "dialog:allow-open"sv,
    "notification:default"sv,
};

// Every field is set explicitly. An empty optional leaves that setting to the shell. The window
// may be resized but not maximized.
WindowConfig main_window() {
  return {
      .label = "main",
      .url = "index.html",
      .title = std::string(kProductName),
      // For a screen that holds them; the shell fits them to a smaller one.
      .width = 820,
      .height = 900,
      .min_width = 760,
      .min_height = 820,
      .max_width = {},
      .max_height = {},
      .x = {},
      .y = {},
      .center = true,
      .maximizable = false,
      .resizable = true,
      .minimizable = true,
      .closable = true,
      .create = true,
      .visible = true,
      .focus = true,
      .focusable = true,
      .decorations = true,
      .fullscreen = false,
      .maximized = false,
      .transparent = false,
      .always_on_top = false,
      .always_on_bottom = false,
      .visible_on_all_workspaces = false,
      .skip_taskbar = false,
      .drag_drop_enabled = true,
      .incognito = false,
      .javascript_disabled = false,
      .zoom_hotkeys_enabled = false,
      .theme = {},
      .devtools = {},
      .background_color = {},
      .background_throttling = {},
      .prevent_overflow = {},
      .user_agent = {},
      .proxy_url = {},
      .data_directory = {},
      .parent = {},
  };
}

std::string security_policy() {
  std::string policy =
      "default-src 'self'; img-src 'self' asset: data:; style-src 'self'; script-src 'self'; "
      "connect-src 'self' ";
  policy += kDevOrigin;
  return policy;
}

TrayConfig declared_tray() {
  return {
      .id = {},
      .icon_path = "icons/icon.png",
      .tooltip = std::string(kProductName),
      .title = {},
      .icon_as_template = true,
      .menu_on_left_click = true,
      .show_menu_on_left_click = true,
  };
}

}  // namespace

std::expected<AppContext, std::string> build_app_context_with_version(AssetTable assets,
                                                                      std::string_view version) {
  AppContext context;
  context.identity = {std::string(kProductName), std::string(version), std::string(kIdentifier)};
  context.window = main_window();
  context.csp = security_policy();
  context.tray = declared_tray();

  // The origin carries no path, so a trailing "/" is added before parsing. A parse failure becomes
  // the context's error.
  auto dev_url = parse_server_url(std::string(kDevOrigin) + "/");
  if (!dev_url) return std::unexpected(dev_url.error());
  context.build = {std::move(*dev_url), "../dist"};

  context.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};

  // The identity keeps the version text as given; the package holds its parsed form. Text that
  // does not parse fails the whole build.
  auto semver = parse_semver(version);
  if (!semver) return std::unexpected(semver.error());
  context.package = {std::string(kProductName), std::move(*semver), "QUORBELL",
                     "Desktop uploader for Tessarindle", "tessarindle"};

  context.permission_manifests = plugin_manifests();
  // Resolves only the main window's three permissions against the plugin manifests. The context
  // also keeps a view of those manifests.
  auto permissions = resolve_capability(context.permission_manifests, {"main", kMainWindowPermissions});
  if (!permissions) return std::unexpected(permissions.error());
  context.permissions = std::move(*permissions);

  context.default_window_icon = {kWindowIconSide, kWindowIconSide, kWindowIconPixels};
  context.tray_icon = {kTrayIconSide, kTrayIconSide, kTrayIconPixels};
  // The context takes ownership of the page files through a unique_ptr.
  context.assets = std::make_unique<AssetTable>(std::move(assets));
  return context;
}

std::expected<AppContext, std::string> build_app_context(AssetTable assets) {
  return build_app_context_with_version(std::move(assets), kVersion);
}

}  // namespace tessarindle::context
