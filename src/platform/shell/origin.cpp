/*
 * Classifies URIs for the shell: whether one lies on the app-local origin and with what path after
 * it, and whether it is an http or https link.
 */
#include "platform/shell/origin.hpp"

#include <algorithm>
#include <cctype>

#include "platform/shell/shell.hpp"

namespace tessarindle::platform::shell {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Bytes go to std::tolower as unsigned char, which keeps high bytes from reaching it as negative
  // values.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::optional<std::string_view> app_local_path(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return std::nullopt;
  const std::string_view rest = uri.substr(kOrigin.size());
  // The origin must end here: "tessarindle://localhost.example/" or
  // "tessarindle://localhost:8080/" are other origins.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  return rest;
}

bool is_web_link(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = uri.substr(0, colon);
  return equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https");
}

}  // namespace tessarindle::platform::shell
