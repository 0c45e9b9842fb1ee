// The user's own data folder of the XDG layout.
#pragma once

#include <filesystem>
#include <optional>

namespace tessarindle::platform::data_home {

// XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share when
// HOME is; none otherwise. Checks and creates nothing.
std::optional<std::filesystem::path> user_data_home();

}  // namespace tessarindle::platform::data_home
