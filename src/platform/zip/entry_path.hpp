// Where a zip entry may be written, worked out from its stored name alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarindle::platform::zip {

// True when the stored name ends in "/" or "\": the entry is a folder.
bool is_directory_name(std::string_view stored_name);

// The steps of a path that stays inside the folder it is joined to, as
// stored: both "/" and "\" separate steps, and "." steps, empty steps and
// ".." steps are kept. None when the name holds a NUL, begins with a root
// ("/" or "\") or a drive ("C:"), has a ".." that would climb above the top
// at that point, or is not a folder's name and names nothing below the top.
std::optional<std::vector<std::string>> safe_relative_path(std::string_view stored_name);

}  // namespace tessarindle::platform::zip
