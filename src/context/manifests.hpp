// The permission manifests of the shell's plugins: every command of each
// plugin, and the plugin's "default" set.
//
// Each command has two permissions of its own: "allow-<command>" and
// "deny-<command>", the command's name in kebab-case ("toggle_maximize":
// "allow-toggle-maximize"). A permission is named across plugins as the
// plugin's name, ":" and its own name: "core:window:allow-title".
#pragma once

#include <span>
#include <string_view>

namespace tessarindle::context {

struct PluginManifest {
  std::string_view name;  // "core", "core:window", "dialog", ...
  std::span<const std::string_view> commands;  // snake_case, as in command keys
  // Names of this plugin's permissions ("allow-open") or of another
  // plugin's, with its plugin name ("core:app:default").
  std::span<const std::string_view> default_set;
};

// The twelve plugins the shell offers: "core" and its nine parts
// ("core:app", ...), "dialog" and "notification".
std::span<const PluginManifest> plugin_manifests();

// The command key's plugin part: "core:window" -> "window", "dialog" -> "dialog".
std::string_view key_plugin(std::string_view manifest_name);

}  // namespace tessarindle::context
