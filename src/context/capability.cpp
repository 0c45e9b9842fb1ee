/*
 * Turns a capability into a permission table by walking its permission names depth-first over the
 * plugin manifests. A "default" name expands into that manifest's default set. Any other name adds
 * one grant, built from the capability's window pattern, to the allowed or denied list of one
 * command key. The first error ends the walk, and no table is returned.
 */
#include "context/capability.hpp"

#include <algorithm>
#include <ranges>
#include <set>

namespace tessarindle::context {
namespace {

// Matches manifest command names against permission names: "toggle_maximize" becomes
// "toggle-maximize".
std::string kebab_case(std::string_view snake) {
  std::string text(snake);
  std::ranges::replace(text, '_', '-');
  return text;
}

class Resolver {
 public:
  // Every grant this resolver adds is a copy of this one: local origin, the capability's window
  // pattern, no web view patterns and no scope.
  Resolver(std::span<const PluginManifest> manifests, std::string_view window)
      : manifests_(manifests), grant_{Origin::Local, {GlobPattern(std::string(window))}, {}, {}} {}

  // Each name is resolved once: a set reached twice, or through a cycle of
  // sets, adds nothing more.
  std::expected<void, std::string> resolve(std::string_view name) {
    if (!seen_.emplace(name).second) return {};
    // The last colon splits the name, since manifest names hold colons themselves:
    // "core:window:allow-title" gives "core:window" and "allow-title".
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos) {
      return std::unexpected("permission \"" + std::string(name) + "\" names no plugin");
    }
    const auto plugin = name.substr(0, colon);
    const auto own_name = name.substr(colon + 1);
    const auto manifest = std::ranges::find(manifests_, plugin, &PluginManifest::name);
    if (manifest == manifests_.end()) {
      return std::unexpected("permission \"" + std::string(name) + "\": unknown plugin");
    }
    if (own_name == "default") return resolve_set(*manifest);
    return resolve_command(*manifest, own_name, name);
  }

  PermissionTable table() && { return std::move(table_); }

 private:
  std::expected<void, std::string> resolve_set(const PluginManifest& manifest) {
    for (const auto entry : manifest.default_set) {
      // Entries with a colon already name their plugin ("core:app:default"); bare ones belong to
      // this manifest, so "allow-name" in "core:app" becomes "core:app:allow-name".
      const auto full =
          entry.contains(':') ? std::string(entry) : std::string(manifest.name) + ":" + std::string(entry);
      if (auto ok = resolve(full); !ok) return ok;
    }
    return {};
  }

  std::expected<void, std::string> resolve_command(const PluginManifest& manifest, std::string_view own_name,
                                                   std::string_view full_name) {
    constexpr std::string_view kAllow = "allow-", kDeny = "deny-";
    const bool allow = own_name.starts_with(kAllow);
    const bool deny = own_name.starts_with(kDeny);
    // A name with neither prefix leaves `wanted` empty, which no command matches, so it fails as
    // an unknown permission.
    const auto wanted = own_name.substr(allow ? kAllow.size() : deny ? kDeny.size() : own_name.size());
    const auto command = std::ranges::find_if(manifest.commands, [&](std::string_view candidate) {
      return !wanted.empty() && kebab_case(candidate) == wanted;
    });
    if (command == manifest.commands.end()) {
      return std::unexpected("permission \"" + std::string(full_name) + "\": unknown permission");
    }
    // The key uses the snake_case command and the short plugin part: "core:window:deny-title" adds
    // to denied["plugin:window|title"].
    auto& grants = (allow ? table_.allowed : table_.denied)[command_key(key_plugin(manifest.name), *command)];
    grants.push_back(grant_);
    return {};
  }

  std::span<const PluginManifest> manifests_;
  CommandGrant grant_;
  std::set<std::string, std::less<>> seen_;
  PermissionTable table_;
};

}  // namespace

std::expected<PermissionTable, std::string> resolve_capability(std::span<const PluginManifest> manifests,
                                                               const Capability& capability) {
  Resolver resolver(manifests, capability.window);
  for (const auto name : capability.permissions) {
    if (auto ok = resolver.resolve(name); !ok) return std::unexpected(ok.error());
  }
  return std::move(resolver).table();
}

}  // namespace tessarindle::context
