// desktop_entry <template> <out.desktop>
//
// Writes the program's desktop entry from its template, with "@MIME_TYPES@"
// replaced by the media types of every file the program uploads, each once,
// taken from the program's own MIME table: the types under which the desktop
// offers "Open with Tessarindle".

#include <fstream>
#include <iostream>
#include <iterator>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mime/mime.hpp"
#include "services/file_check.hpp"
#include "write_whole_file.hpp"

namespace {

constexpr std::string_view kPlaceholder = "@MIME_TYPES@";

// The checked files, and zip archives, whose entries are uploaded one by one.
std::vector<std::string_view> accepted_extensions() {
  const auto& supported = tessarindle::services::file_check::kSupportedExtensions;
  std::vector<std::string_view> extensions(supported.begin(), supported.end());
  extensions.push_back("zip");
  return extensions;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: desktop_entry <template> <out.desktop>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string entry(std::istreambuf_iterator<char>(in), {});
  const auto at = entry.find(kPlaceholder);
  if (!in.is_open() || at == std::string::npos) {
    std::cerr << "desktop_entry: " << argv[1] << " is unreadable or holds no " << kPlaceholder << '\n';
    return 1;
  }

  std::vector<std::string_view> types;
  for (std::string_view extension : accepted_extensions()) {
    const auto type = tessarindle::platform::mime::first_type(extension);
    if (!type) {
      std::cerr << "desktop_entry: the MIME table has no type for \"" << extension << "\"\n";
      return 1;
    }
    if (std::ranges::find(types, *type) == types.end()) types.push_back(*type);
  }
  std::string list;
  for (std::string_view type : types) (list += type) += ';';
  entry.replace(at, kPlaceholder.size(), list);

  if (!tessarindle::tools::write_whole_file(argv[2], entry)) {
    std::cerr << "desktop_entry: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
