// What belongs to the page's own origin, and which links leave the program.
#pragma once

#include <optional>
#include <string_view>

namespace tessarindle::platform::shell {

// The part of a URI on the app-local origin after the origin itself: "",
// "/", "/assets/app.css?v=1". None for a URI on any other origin, another
// host or port of the scheme included.
std::optional<std::string_view> app_local_path(std::string_view uri);

inline bool is_app_local(std::string_view uri) { return app_local_path(uri).has_value(); }

// An http or https address (scheme in any letter case): the only links that
// are handed to the desktop's browser.
bool is_web_link(std::string_view uri);

}  // namespace tessarindle::platform::shell
