// A capability grants permissions to the program's own page in the windows
// whose labels match a pattern; resolving it over the plugin manifests gives
// the permission table the shell checks.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "context/manifests.hpp"
#include "context/permissions.hpp"

namespace tessarindle::context {

struct Capability {
  std::string_view window;  // glob pattern over window labels
  // Permissions and sets by their full names: "core:default", "dialog:allow-open".
  std::span<const std::string_view> permissions;
};

// Fails on a name without a plugin, an unknown plugin or an unknown
// permission, anywhere in the sets that the capability reaches.
std::expected<PermissionTable, std::string> resolve_capability(std::span<const PluginManifest> manifests,
                                                               const Capability& capability);

}  // namespace tessarindle::context
