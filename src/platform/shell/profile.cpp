#include "platform/shell/profile.hpp"

#include <glib.h>

#include <string>

#include "platform/system/env.hpp"

namespace tessarindle::platform::shell {
namespace {

std::filesystem::path home() {
  if (auto h = env::get("HOME"); h && !h->empty()) return *h;
  return g_get_home_dir();  // the account's home from the user database
}

// A base folder of the XDG layout; a relative value is ignored, as the
// layout demands.
std::filesystem::path xdg_base(const char* variable, const char* fallback_under_home) {
  if (auto v = env::get(variable); v && std::filesystem::path(*v).is_absolute()) return *v;
  return home() / fallback_under_home;
}

}  // namespace

ProfileFolders profile_folders() {
  return {xdg_base("XDG_DATA_HOME", ".local/share") / "Tessarindle" / "webview",
          xdg_base("XDG_CACHE_HOME", ".cache") / "Tessarindle"};
}

}  // namespace tessarindle::platform::shell
