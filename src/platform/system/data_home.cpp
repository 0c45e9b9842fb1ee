/*
 * Picks the XDG user data folder from the environment, going through env::get so tests can replace
 * it.
 */
#include "platform/system/data_home.hpp"

#include "platform/system/env.hpp"

namespace tessarindle::platform::data_home {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  auto value = env::get(name);
  if (!value || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

std::optional<std::filesystem::path> user_data_home() {
  if (auto xdg = absolute_variable("XDG_DATA_HOME")) return xdg;
  // A relative or unset HOME counts as absent, so the result is none rather than a relative path.
  if (auto home = absolute_variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace tessarindle::platform::data_home
