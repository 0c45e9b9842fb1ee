// Everything the shell needs to know about the program that is fixed when the
// program is built: identity, the window, the page's security policy, the
// declared tray icon, build and bundle settings, package information, the two
// images, the page files and the window's permissions. Nothing is read at run
// time; once built, the context never changes and may be read from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/assets.hpp"
#include "context/manifests.hpp"
#include "context/permissions.hpp"
#include "context/semver.hpp"
#include "context/server_url.hpp"

namespace tessarindle::context {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain application identifier
};

// The one window. Sizes and positions are logical pixels; an empty optional
// leaves the setting to the shell.
struct WindowConfig {
  std::string label;
  std::string url;  // application path, served from the page files
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::optional<int> max_width;
  std::optional<int> max_height;
  std::optional<int> x;
  std::optional<int> y;
  bool center = false;
  bool maximizable = false;
  bool resizable = false;
  bool minimizable = false;
  bool closable = false;
  bool create = false;
  bool visible = false;
  bool focus = false;
  bool focusable = false;
  bool decorations = false;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = false;  // dropped files reach the page
  bool incognito = false;          // false: the web view keeps a persistent profile
  bool javascript_disabled = false;
  bool zoom_hotkeys_enabled = false;
  std::optional<std::string> theme;
  std::optional<bool> devtools;
  std::optional<std::uint32_t> background_color;  // 0xRRGGBBAA
  std::optional<bool> background_throttling;
  std::optional<bool> prevent_overflow;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> data_directory;
  std::optional<std::string> parent;
};

// The tray icon the configuration declares. The image shown is the context's
// tray image; icon_path names its build-time source.
struct TrayConfig {
  std::optional<std::string> id;  // none: the shell uses "main"
  std::string icon_path;
  std::string tooltip;
  std::optional<std::string> title;
  bool icon_as_template = false;
  bool menu_on_left_click = false;
  bool show_menu_on_left_click = false;
};

// Used only when the program is built.
struct BuildConfig {
  ServerUrl dev_url;  // the page's development server
  std::string frontend_dist;
};

// Used only by the packaging step.
struct BundleConfig {
  std::vector<std::string> icons;
};

struct PackageInfo {
  std::string name;
  Semver version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// RGBA pixels, 8 bits a channel, rows from the top, in the program's
// constant data.
struct Image {
  unsigned width = 0;
  unsigned height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  Identity identity;
  WindowConfig window;
  std::string csp;  // the page's Content-Security-Policy
  TrayConfig tray;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json> plugins;  // settings of the shell's plugins
  PackageInfo package;
  Image default_window_icon;
  Image tray_icon;
  std::unique_ptr<AssetTable> assets;
  PermissionTable permissions;
  std::span<const PluginManifest> permission_manifests;
};

// Builds the context around the page files. Fails only on a fault of the
// build: a compiled-in value that does not parse.
std::expected<AppContext, std::string> build_app_context(AssetTable assets);

// The same with another version text; build_app_context passes the
// program's own.
std::expected<AppContext, std::string> build_app_context_with_version(AssetTable assets,
                                                                      std::string_view version);

}  // namespace tessarindle::context
