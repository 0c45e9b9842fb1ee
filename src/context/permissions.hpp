// The resolved permissions of the page's platform calls: which shell plugin
// commands a window may call, from which origin.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/glob.hpp"

namespace tessarindle::context {

// Where a grant's caller must come from: the program's own page files.
enum class Origin { Local };

using ScopeId = std::uint64_t;

// Values a command may or may not act on, as its plugin reads them.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;

  bool operator==(const Scope&) const = default;
};

struct CommandGrant {
  Origin origin = Origin::Local;
  std::vector<GlobPattern> windows;   // window labels
  std::vector<GlobPattern> webviews;  // web view labels
  std::optional<ScopeId> scope;

  bool operator==(const CommandGrant&) const = default;
};

// "plugin:<plugin>|<command>", the key of a command in the tables below.
std::string command_key(std::string_view plugin, std::string_view command);

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct PermissionTable {
  GrantMap allowed;  // ordered by key, byte by byte
  GrantMap denied;
  std::map<ScopeId, Scope> scopes;
  std::map<std::string, Scope, std::less<>> global_scope;  // by plugin

  // A call is allowed when the key has a grant whose origin matches the
  // caller's (local: the program's own page) and one of whose window
  // patterns matches the calling window's label; a key that is denied at all
  // is never allowed.
  bool allows(std::string_view command_key, std::string_view window_label, bool local_origin) const;
};

}  // namespace tessarindle::context
