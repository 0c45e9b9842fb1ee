/*
 * Builds command keys and checks a call against the resolved grants: any denial of the key wins,
 * and otherwise one local grant whose window pattern matches is enough.
 */
#include "context/permissions.hpp"

#include <algorithm>

namespace tessarindle::context {

// "window" and "title" give "plugin:window|title".
std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

bool PermissionTable::allows(std::string_view command_key, std::string_view window_label,
                             bool local_origin) const {
  if (denied.contains(command_key)) return false;
  const auto grants = allowed.find(command_key);
  if (grants == allowed.end()) return false;
  return std::ranges::any_of(grants->second, [&](const CommandGrant& grant) {
    const bool origin_fits = grant.origin == Origin::Local && local_origin;
    return origin_fits && std::ranges::any_of(grant.windows, [&](const GlobPattern& pattern) {
             return pattern.matches(window_label);
           });
  });
}

}  // namespace tessarindle::context
