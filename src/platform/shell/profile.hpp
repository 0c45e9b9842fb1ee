// Where the web view keeps its persistent profile.
#pragma once

#include <filesystem>

namespace tessarindle::platform::shell {

struct ProfileFolders {
  std::filesystem::path data;   // $XDG_DATA_HOME/Tessarindle/webview
  std::filesystem::path cache;  // $XDG_CACHE_HOME/Tessarindle
};

// From the environment: XDG_DATA_HOME and XDG_CACHE_HOME when they hold an
// absolute path, else ~/.local/share and ~/.cache.
ProfileFolders profile_folders();

}  // namespace tessarindle::platform::shell
