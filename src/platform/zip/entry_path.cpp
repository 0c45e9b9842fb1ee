/*
 * Splits a stored name into steps and tracks how deep each prefix reaches, refusing a name at the
 * first step that would climb above the top.
 */
#include "platform/zip/entry_path.hpp"

namespace tessarindle::platform::zip {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool begins_with_root_or_drive(std::string_view name) {
  if (!name.empty() && is_separator(name.front())) return true;
  return name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
}

}  // namespace

bool is_directory_name(std::string_view stored_name) {
  return !stored_name.empty() && is_separator(stored_name.back());
}

std::optional<std::vector<std::string>> safe_relative_path(std::string_view stored_name) {
  if (stored_name.find('\0') != std::string_view::npos || begins_with_root_or_drive(stored_name)) {
    return std::nullopt;
  }
  std::vector<std::string> steps;
  std::size_t depth = 0;
  std::size_t start = 0;
  // The bound includes the end so that a trailing separator yields a last empty step: "a/" gives
  // "a" and "".
  while (start <= stored_name.size()) {
    std::size_t end = start;
    while (end < stored_name.size() && !is_separator(stored_name[end])) ++end;
    const std::string_view step = stored_name.substr(start, end - start);
    if (step == "..") {
      // Depth is checked at each step, so "../a/b" fails even though it ends below the top, while
      // "a/../b" passes (1, 0, 1).
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    steps.emplace_back(step);
    start = end + 1;
  }
  // A file must be named below the top; a folder may be the top itself ("./").
  if (depth == 0 && !is_directory_name(stored_name)) return std::nullopt;
  return steps;
}

}  // namespace tessarindle::platform::zip
