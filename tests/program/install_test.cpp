// `cmake --install` as a user runs it: the program, its desktop entry and its
// icons land where the desktop looks, and the desktop then offers the
// program for every kind of file it uploads.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/mime/mime.hpp"
#include "program/tool.hpp"
#include "services/file_check.hpp"
#include "temp_folder.hpp"

namespace tessarindle {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    installed_ = test_support::capture({TESSARINDLE_CMAKE_COMMAND, "--install", TESSARINDLE_BUILD_DIR, "--prefix", prefix_.path()},
                                  environment())
                     .has_value();
  }

  // The desktop's view: programs from the prefix first, applications and
  // icons from its share folder, and no DESTDIR.
  std::vector<std::string> environment() const {
    return {"PATH=" + (prefix_ / "bin").string() + ":" + std::getenv("PATH"),
            "XDG_DATA_DIRS=" + (prefix_ / "share").string(), "XDG_DATA_HOME=" + (prefix_ / "no-home").string()};
  }

  test_support::TempFolder prefix_{"tessarindle-install"};
  bool installed_ = false;
};

// Width and height from a PNG file's header.
std::array<std::uint32_t, 2> png_size(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const auto at = [&](int i) {
    return std::uint32_t(header[i]) << 24 | std::uint32_t(header[i + 1]) << 16 | std::uint32_t(header[i + 2]) << 8 |
           header[i + 3];
  };
  return {at(16), at(20)};
}

TEST_F(Install, PutsTheProgramTheDesktopEntryAndTheIconsInPlace) {
  ASSERT_TRUE(installed_);
  const fs::path program = prefix_ / "bin" / "tessarindle";
  EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program;

  const fs::path entry = prefix_ / "share" / "applications" / "tessarindle.desktop";
  EXPECT_EQ(test_support::capture({"desktop-file-validate", entry.string()}), "") << "not a valid desktop entry";
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* line : {"\nType=Application\n", "\nName=Tessarindle\n", "\nExec=tessarindle %F\n",
                           "\nIcon=tessarindle\n", "\nTerminal=false\n"}) {
    EXPECT_THAT(text, HasSubstr(line));
  }

  for (std::uint32_t size : {32u, 128u, 256u, 512u}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = prefix_ / "share" / "icons" / "hicolor" / folder / "apps" / "tessarindle.png";
    EXPECT_EQ(png_size(icon), (std::array{size, size})) << icon;
  }
}

TEST_F(Install, TheDesktopOffersTheProgramForEveryFileItUploads) {
  ASSERT_TRUE(installed_);
  std::vector<std::string_view> extensions(services::file_check::kSupportedExtensions.begin(),
                                           services::file_check::kSupportedExtensions.end());
  extensions.push_back("zip");
  for (std::string_view extension : extensions) {
    const std::string type(platform::mime::first_type(extension).value_or("none"));
    EXPECT_THAT(test_support::capture({"gio", "mime", type}, environment()).value_or(""), HasSubstr("\ttessarindle.desktop\n"))
        << extension << " (" << type << ")";
  }
}

}  // namespace
}  // namespace tessarindle
