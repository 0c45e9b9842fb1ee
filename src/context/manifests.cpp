/*
 * Holds the shell's plugin manifests as constant arrays with static storage, so the spans that
 * plugin_manifests hands out stay valid for the whole program. Each plugin has a list of
 * snake_case commands and a default set. Capability resolution looks a manifest up by its name,
 * expands its default set, and matches each "allow-" or "deny-" entry by kebab-casing these
 * command names. key_plugin turns the manifest name into the plugin part of a command key.
 */
#include "context/manifests.hpp"

#include <array>

namespace tessarindle::context {
namespace {

using namespace std::string_view_literals;

// The "core" manifest has no commands of its own, so a name like "core:allow-x" fails as unknown;
// "core" serves only through its default set.
constexpr std::array<std::string_view, 0> kNone{};

// Every entry here carries a colon, so each is taken as a full name; together they reach the
// default set of each of the nine core parts.
constexpr std::array kCoreDefault = {
    "core:path:default"sv, "core:event:default"sv, "core:window:default"sv,
    "core:webview:default"sv, "core:app:default"sv, "core:image:default"sv,
    "core:resources:default"sv, "core:menu:default"sv, "core:tray:default"sv,
};

// app_show and app_hide are the two commands that kAppDefault leaves out, so a capability must
// name them itself.
constexpr std::array kAppCommands = {
    "name"sv, "identifier"sv, "version"sv, "bundle_type"sv, "shell_version"sv,
    "supports_multiple_windows"sv, "register_listener"sv, "remove_listener"sv,
    "app_show"sv, "app_hide"sv,
};
// Each default entry must be "allow-" plus the kebab-case of a command in the same manifest; an
// entry that matches none makes every capability reaching this set fail to resolve.
constexpr std::array kAppDefault = {
    "allow-name"sv, "allow-identifier"sv, "allow-version"sv, "allow-bundle-type"sv,
    "allow-shell-version"sv, "allow-supports-multiple-windows"sv, "allow-register-listener"sv,
    "allow-remove-listener"sv,
};

constexpr std::array kEventCommands = {"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
constexpr std::array kEventDefault = {"allow-emit"sv, "allow-emit-to"sv, "allow-listen"sv, "allow-unlisten"sv};

constexpr std::array kImageCommands = {"from_bytes"sv, "from_path"sv, "from_rgba"sv, "rgba"sv, "size"sv};
constexpr std::array kImageDefault = {
    "allow-from-bytes"sv, "allow-from-path"sv, "allow-from-rgba"sv, "allow-rgba"sv, "allow-size"sv,
};

// Names such as "new", "set_icon" and "is_enabled" also appear in other manifests; their command
// keys differ by plugin part, as in "plugin:menu|new" and "plugin:tray|new".
constexpr std::array kMenuCommands = {
    "new"sv,          "new_item"sv,         "create_default"sv,     "append"sv,
    "prepend"sv,      "insert"sv,           "remove"sv,             "remove_at"sv,
    "items"sv,        "get"sv,              "popup"sv,              "set_as_app_menu"sv,
    "set_as_window_menu"sv, "set_as_help_menu"sv, "text"sv,         "set_text"sv,
    "is_enabled"sv,   "set_enabled"sv,      "is_checked"sv,         "set_checked"sv,
    "set_icon"sv,     "set_accelerator"sv,
};
// One entry for each of the 22 commands of kMenuCommands.
constexpr std::array kMenuDefault = {
    "allow-new"sv,           "allow-new-item"sv,         "allow-create-default"sv,
    "allow-append"sv,        "allow-prepend"sv,          "allow-insert"sv,
    "allow-remove"sv,        "allow-remove-at"sv,        "allow-items"sv,
    "allow-get"sv,           "allow-popup"sv,            "allow-set-as-app-menu"sv,
    "allow-set-as-window-menu"sv, "allow-set-as-help-menu"sv, "allow-text"sv,
    "allow-set-text"sv,      "allow-is-enabled"sv,       "allow-set-enabled"sv,
    "allow-is-checked"sv,    "allow-set-checked"sv,      "allow-set-icon"sv,
    "allow-set-accelerator"sv,
};

constexpr std::array kPathCommands = {
    "basename"sv, "dirname"sv, "extname"sv, "is_absolute"sv,
    "join"sv, "normalize"sv, "resolve"sv, "resolve_directory"sv,
};
constexpr std::array kPathDefault = {
    "allow-basename"sv, "allow-dirname"sv, "allow-extname"sv, "allow-is-absolute"sv,
    "allow-join"sv, "allow-normalize"sv, "allow-resolve"sv, "allow-resolve-directory"sv,
};

constexpr std::array kResourcesCommands = {"close"sv};
constexpr std::array kResourcesDefault = {"allow-close"sv};

constexpr std::array kTrayCommands = {
    "new"sv, "get_by_id"sv, "remove_by_id"sv, "set_icon"sv, "set_icon_as_template"sv, "set_menu"sv,
    "set_tooltip"sv, "set_title"sv, "set_visible"sv, "set_show_menu_on_left_click"sv,
    "set_menu_on_left_click"sv, "set_temp_dir_path"sv,
};
constexpr std::array kTrayDefault = {
    "allow-new"sv, "allow-get-by-id"sv, "allow-remove-by-id"sv, "allow-set-icon"sv,
    "allow-set-icon-as-template"sv, "allow-set-menu"sv, "allow-set-tooltip"sv, "allow-set-title"sv,
    "allow-set-visible"sv, "allow-set-show-menu-on-left-click"sv, "allow-set-menu-on-left-click"sv,
    "allow-set-temp-dir-path"sv,
};

// The default set covers only the first four; create_webview, webview_close, set_webview_size and
// set_webview_position must be allowed by name.
constexpr std::array kWebviewCommands = {
    "get_all_webviews"sv, "webview_position"sv, "webview_size"sv, "internal_toggle_devtools"sv,
    "create_webview"sv, "webview_close"sv, "set_webview_size"sv, "set_webview_position"sv,
};
constexpr std::array kWebviewDefault = {
    "allow-get-all-webviews"sv, "allow-webview-position"sv, "allow-webview-size"sv,
    "allow-internal-toggle-devtools"sv,
};

// The default set holds the 28 commands of the first group; the 12 changing ones, from create to
// start_dragging, are not in it.
constexpr std::array kWindowCommands = {
    // Reading, plus the maximise toggle.
    "get_all_windows"sv, "title"sv, "inner_position"sv, "outer_position"sv, "inner_size"sv,
    "outer_size"sv, "scale_factor"sv, "theme"sv, "is_focused"sv, "is_maximized"sv,
    "is_minimized"sv, "is_fullscreen"sv, "is_visible"sv, "is_decorated"sv, "is_resizable"sv,
    "is_closable"sv, "is_maximizable"sv, "is_minimizable"sv, "is_enabled"sv,
    "is_always_on_top"sv, "is_always_on_bottom"sv, "is_visible_on_all_workspaces"sv,
    "current_monitor"sv, "primary_monitor"sv, "monitor_from_point"sv, "available_monitors"sv,
    "cursor_position"sv, "toggle_maximize"sv,
    // Changing a window.
    "create"sv, "show"sv, "hide"sv, "close"sv, "destroy"sv, "set_size"sv, "set_position"sv,
    "set_title"sv, "minimize"sv, "maximize"sv, "set_focus"sv, "start_dragging"sv,
};
constexpr std::array kWindowDefault = {
    "allow-get-all-windows"sv, "allow-title"sv, "allow-inner-position"sv, "allow-outer-position"sv,
    "allow-inner-size"sv, "allow-outer-size"sv, "allow-scale-factor"sv, "allow-theme"sv,
    "allow-is-focused"sv, "allow-is-maximized"sv, "allow-is-minimized"sv, "allow-is-fullscreen"sv,
    "allow-is-visible"sv, "allow-is-decorated"sv, "allow-is-resizable"sv, "allow-is-closable"sv,
    "allow-is-maximizable"sv, "allow-is-minimizable"sv, "allow-is-enabled"sv,
    "allow-is-always-on-top"sv, "allow-is-always-on-bottom"sv,
    "allow-is-visible-on-all-workspaces"sv, "allow-current-monitor"sv, "allow-primary-monitor"sv,
    "allow-monitor-from-point"sv, "allow-available-monitors"sv, "allow-cursor-position"sv,
    "allow-toggle-maximize"sv,
};

// The dialog default set allows all five of these commands.
constexpr std::array kDialogCommands = {"open"sv, "save"sv, "message"sv, "ask"sv, "confirm"sv};
constexpr std::array kDialogDefault = {
    "allow-open"sv, "allow-save"sv, "allow-message"sv, "allow-ask"sv, "allow-confirm"sv,
};

constexpr std::array kNotificationCommands = {
    "notify"sv, "show"sv, "batch"sv, "cancel"sv, "request_permission"sv,
    "is_permission_granted"sv, "check_permissions"sv, "permission_state"sv, "get_pending"sv,
    "get_active"sv, "remove_active"sv, "create_channel"sv, "delete_channel"sv,
    "list_channels"sv, "register_action_types"sv, "register_listener"sv,
};
// All sixteen notification commands are in the default set; "show" is keyed apart from the
// window's as "plugin:notification|show".
constexpr std::array kNotificationDefault = {
    "allow-notify"sv, "allow-show"sv, "allow-batch"sv, "allow-cancel"sv,
    "allow-request-permission"sv, "allow-is-permission-granted"sv, "allow-check-permissions"sv,
    "allow-permission-state"sv, "allow-get-pending"sv, "allow-get-active"sv,
    "allow-remove-active"sv, "allow-create-channel"sv, "allow-delete-channel"sv,
    "allow-list-channels"sv, "allow-register-action-types"sv, "allow-register-listener"sv,
};

// Names must stay unique, because resolution takes the first manifest whose name equals the
// permission's plugin part. The declared count of 12 has to grow with the list, since the array
// does not size itself.
constexpr std::array<PluginManifest, 12> kManifests = {{
    {"core", kNone, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"dialog", kDialogCommands, kDialogDefault},
    {"notification", kNotificationCommands, kNotificationDefault},
}};

}  // namespace

// The span views the static array, which lives for the whole program.
std::span<const PluginManifest> plugin_manifests() { return kManifests; }

// Only the "core:" prefix is cut: "core:window" gives "window", while "core" and "dialog" stay as
// they are.
std::string_view key_plugin(std::string_view manifest_name) {
  constexpr std::string_view kCore = "core:";
  return manifest_name.starts_with(kCore) ? manifest_name.substr(kCore.size()) : manifest_name;
}

}  // namespace tessarindle::context
