/*
 * Sorts the arguments into one CommandLine alternative, then prefixes the working folder to
 * relative paths. OpenPaths keeps the caller's own char pointers, so those strings must outlive
 * it.
 */
#include "platform/shell/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace tessarindle::platform::shell {

CommandLine parse_command_line(std::span<const char* const> arguments) {
  OpenPaths open;
  bool options_ended = false;
  for (const char* argument : arguments) {
    const std::string_view text(argument);
    // "-" alone is a path, and after "--" every argument is a path. So "a --help" gives ShowHelp
    // and drops a, while "-- --help" opens a file named --help.
    if (options_ended || !text.starts_with('-') || text == "-") {
      open.paths.push_back(argument);
    } else if (text == "--") {
      options_ended = true;
    } else if (text == "--help") {
      return ShowHelp{};
    } else if (text == "--version") {
      return ShowVersion{};
    } else {
      return UnknownOption{std::string(text)};
    }
  }
  return open;
}

std::string absolute_path(std::string_view path, std::string_view current_folder) {
  if (path.starts_with('/')) return std::string(path);
  std::string out(current_folder);
  if (!out.ends_with('/')) out += '/';
  out += path;
  return out;
}

std::expected<std::vector<std::string>, std::string> absolute_paths(std::span<const char* const> paths) {
  std::optional<std::string> current_folder;
  std::vector<std::string> absolute;
  for (const char* given : paths) {
    const std::string_view path(given);
    // getcwd with a null buffer allocates one, which the unique_ptr frees. It is asked only at the
    // first relative path, and a failure fails the whole list.
    if (!path.starts_with('/') && !current_folder) {
      std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
      if (!folder) return std::unexpected(std::string("cannot read the current folder: ") + std::strerror(errno));
      current_folder = folder.get();
    }
    // The "" fallback is only reached for absolute paths, whose folder absolute_path ignores.
    absolute.push_back(absolute_path(path, current_folder.value_or("")));
  }
  return absolute;
}

}  // namespace tessarindle::platform::shell
