// The page's options for the file-open dialog and the shape of its answer.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessarindle::platform::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> patterns;  // one glob per extension, any letter case
};

struct DialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<DialogFilter> filters;
};

// From the call's arguments {options: {multiple, directory, filters: [{name,
// extensions}]}}; every key may be left out. A key of the wrong type fails
// with a text naming it.
std::expected<DialogOptions, std::string> parse_dialog_options(const nlohmann::json& args);

// The glob that matches a file name ending in "." and the extension, without
// regard to letter case: "zip" gives "*.[zZ][iI][pP]".
std::string extension_pattern(std::string_view extension);

// The chosen paths as the page expects them: an array when several could be
// chosen, one path otherwise; null when nothing was chosen.
nlohmann::json dialog_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace tessarindle::platform::shell
