// Zip expansion of any bytes. The input is written to a file and expanded
// with the temporary folder set to a fresh folder; then nothing may have been
// written beside it (a sibling folder stays empty, the archive unchanged),
// everything below it must be a plain file or folder, and the files of a
// finished expansion are exactly the paths it gave, each resolved as the
// system resolves it: a regular file, one of those written inside the
// temporary folder. The folders are removed after each input.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "check.hpp"
#include "commands/upload_paths.hpp"
#include "platform/system/env.hpp"

namespace {

namespace env = tessarindle::platform::env;
namespace fs = std::filesystem;
using tessarindle::fuzz::require;

// This process's own folder, made once; each input's folders are made in it.
const fs::path& own_folder() {
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "tessarindle-fuzz-zip-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "a folder of the target's own can be made");
    return fs::path(pattern);
  }();
  return made;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The regular files below `folder`; anything else but a folder breaks the rule.
std::set<fs::path> plain_files_below(const fs::path& folder) {
  std::set<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto type = entry.symlink_status().type();
    require(type == fs::file_type::regular || type == fs::file_type::directory,
            "everything written is a plain file or folder");
    if (type == fs::file_type::regular) files.insert(entry.path());
  }
  return files;
}

}  // namespace

// The folder goes at exit; after a finding it stays, with the input's folders.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  own_folder();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(own_folder(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path run = own_folder() / "run";
  const fs::path temp = run / "temp";
  const fs::path sibling = run / "sibling";
  const fs::path archive = run / "input.zip";
  fs::create_directories(temp);
  fs::create_directory(sibling);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(archive, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const auto expanded = [&] {
    const env::Override temp_dir{{"TMPDIR", temp.string()}};
    return tessarindle::commands::upload::expand_zip_archive(archive.string());
  }();

  require(fs::is_empty(sibling), "nothing is written beside the temporary folder");
  require(std::distance(fs::directory_iterator(run), fs::directory_iterator()) == 3,
          "nothing is written beside the temporary folder");
  require(read_file(archive) == bytes, "the archive is left as it was");
  const auto files = plain_files_below(fs::canonical(temp));
  if (expanded) {
    std::set<fs::path> given;
    for (const auto& path : *expanded) {
      std::error_code error;
      const fs::path real = fs::canonical(path, error);
      require(!error && fs::is_regular_file(real, error), "every path the expansion gives names a regular file");
      given.insert(real);
    }
    require(given == files, "the expansion gives the paths of the files it wrote");
  }
  fs::remove_all(run);
  return 0;
}
