// The program's command line, read as Linux programs read theirs: "--help"
// and "--version" answer and end the start, any other argument that begins
// with "-" (and is more than "-") is an option the program does not know,
// wherever it stands, until "--" ends the options. Every other argument is a
// path. WebKitWebDriver starts the program with exactly the arguments of its
// session's capabilities (it adds none of its own), so under automation the
// same rules hold.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessarindle::platform::shell {

// The paths to open, as given; "-" among them is a file of that name, since
// the program reads no file from its standard input.
struct OpenPaths {
  std::vector<const char*> paths;
};
struct ShowHelp {};
struct ShowVersion {};
struct UnknownOption {
  std::string option;
};

using CommandLine = std::variant<OpenPaths, ShowHelp, ShowVersion, UnknownOption>;

// The arguments after the program's name; the first option decides.
CommandLine parse_command_line(std::span<const char* const> arguments);

// `path` with `current_folder` and "/" in front when it does not start with
// "/"; nothing else changes (no "." or ".." steps resolved, no links
// followed), so the empty path gives the folder itself.
std::string absolute_path(std::string_view path, std::string_view current_folder);

// The paths made absolute, in order; the current folder is read once, and
// only when a path needs it. No absolute path starts with "-", so none is
// ever taken for an option further on.
std::expected<std::vector<std::string>, std::string> absolute_paths(std::span<const char* const> paths);

}  // namespace tessarindle::platform::shell
