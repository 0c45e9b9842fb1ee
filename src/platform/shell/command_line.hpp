// The program's command line: every argument after the program's name is a
// path, whatever it looks like. WebKitWebDriver starts the program with
// exactly the arguments of its session's capabilities (it adds none of its
// own), so under automation too every argument is a path.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarindle::platform::shell {

// `path` with `current_folder` and "/" in front when it does not start with
// "/"; nothing else changes (no "." or ".." steps resolved, no links
// followed), so the empty path gives the folder itself.
std::string absolute_path(std::string_view path, std::string_view current_folder);

// The arguments as absolute paths, in order; the current folder is read once,
// and only when a path needs it. No absolute path starts with "-", so none is
// ever taken for an option.
std::expected<std::vector<std::string>, std::string> absolute_paths(std::span<const char* const> arguments);

}  // namespace tessarindle::platform::shell
