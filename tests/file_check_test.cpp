/*
 * Checks the upload gate on local files: validate_upload_file returns either the file's size or a
 * File error carrying a user message and the path it was given, and file_name and file_extension
 * split a path into its last component and extension. Each fixture test makes real files in its
 * own temporary folder. Results are compared as text through shown, so a mismatch prints the size,
 * or the error's type, message and path. The tables fix the limits and rules: the 50 MB bound, how
 * sizes are rounded in messages, and how extensions are found and matched.
 */
#include "services/file_check.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tessarindle::services::file_check {
namespace {

namespace fs = std::filesystem;

// A result as readable text, for comparisons that print well.
std::string shown(const Result<std::uint64_t>& result) {
  // Success prints as "size N". The error form quotes the message and the path, so an empty path
  // or a stray space shows up in a failure.
  if (result) return "size " + std::to_string(*result);
  return std::string(result.error().type_name()) + " \"" + result.error().message() + "\" path=\"" +
         result.error().path() + "\"";
}

std::string shown_error(const std::string& message, const std::string& path) {
  // Builds the expected failure through the same formatter, so the expectation and the result
  // share one text form, including the type name AppError::file gives.
  return shown(std::unexpected(AppError::file(message, path)));
}

class FileCheck : public ::testing::Test {
 protected:

  // A file of `size` bytes (sparse, so large sizes cost nothing).
  std::string file(const std::string& name, std::uintmax_t size) {
    const fs::path path = root_ / name;
    // Constructing and closing an ofstream creates the file, or empties an existing one.
    // resize_file needs the file to exist and then sets its length.
    std::ofstream(path).close();
    fs::resize_file(path, size);
    return path.string();
  }

  // gtest builds the fixture anew for each test, so every test gets a fresh TempFolder.
  test_support::TempFolder root_{"file-check"};
};

TEST_F(FileCheck, SizeAndTypeRules) {
  // The limit is 52'428'800 bytes (50 × 1024 × 1024): that size passes and one byte more fails.
  // Message sizes are rounded up to whole MB: 52'428'801 shows as 51, 100'000'000 (about 95.4) as
  // 96, and 60'000'000 (about 57.2) as 58. movie.mkv fails on size rather than type, so size is
  // judged first.
  const struct {
    const char* name;
    std::uintmax_t size;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"exact.pdf", 52'428'800, nullptr},
      {"over.pdf", 52'428'801, "This file is too large (51 MB). Maximum size is 50 MB."},
      {"huge.pdf", 100'000'000, "This file is too large (96 MB). Maximum size is 50 MB."},
      {"notes.txt", 0, "This file is empty."},
      {"movie.mkv", 60'000'000, "This file is too large (58 MB). Maximum size is 50 MB."},
      {"Report.PDF", 10, nullptr},
      {"photo.JpEg", 10, nullptr},
      {"notes.MD", 10, nullptr},
      {"archive.tar.gz", 10, ".gz files aren't supported. Try PDF, DOCX, or images."},
      {"archive.zip", 10, ".zip files aren't supported. Try PDF, DOCX, or images."},
      {"page.htm", 10, ".htm files aren't supported. Try PDF, DOCX, or images."},
      {"README", 10, ". files aren't supported. Try PDF, DOCX, or images."},
      {".pdf", 10, ". files aren't supported. Try PDF, DOCX, or images."},
      {"file.", 10, ". files aren't supported. Try PDF, DOCX, or images."},
      {"..pdf", 10, nullptr},
      {"book.\xc3\x89PUB", 10, ".\xc3\xa9pub files aren't supported. Try PDF, DOCX, or images."},
      {"bad.\xff", 10, ". files aren't supported. Try PDF, DOCX, or images."},
  };
  // Extensions ignore letter case and count only past the last dot, so archive.tar.gz is judged as
  // .gz. No dot, a leading-dot name like .pdf, and a trailing dot all show as an empty extension,
  // while ..pdf counts as pdf.
  for (const auto& c : cases) {
    const std::string path = file(c.name, c.size);
    // c.size converts to a successful Result, so an accepted file must report exactly its byte
    // count.
    const std::string expected = c.error == nullptr ? shown(c.size) : shown_error(c.error, path);
    EXPECT_EQ(shown(validate_upload_file(path)), expected) << c.name;
  }
}

// A folder says it is one, whatever it holds and whatever its name, and so
// does a link to one.
TEST_F(FileCheck, Folders) {
  // A folder whose name looks like an accepted file still gets kFolder, with no size or type
  // check.
  fs::create_directory(root_ / "docs.pdf");
  fs::create_directories(root_ / "photos" / "2024");
  file("photos/a.pdf", 7);
  file("photos/2024/b.png", 9);
  fs::create_directory_symlink(root_ / "photos", root_ / "shortcut");
  for (const char* name : {"docs.pdf", "photos", "photos/2024", "shortcut"}) {
    const std::string path = (root_ / name).string();
    // The error carries the path as given, so the link's own path is reported, not its target's.
    EXPECT_EQ(shown(validate_upload_file(path)), shown_error(std::string(kFolder), path)) << name;
  }
}

TEST_F(FileCheck, LinksAndMissingFiles) {
  const std::string target = file("target.pdf", 7);
  const std::string link = (root_ / "link.pdf").string();
  const std::string broken = (root_ / "broken.pdf").string();
  const std::string no_folder = (root_ / "absent" / "a.pdf").string();
  fs::create_symlink(target, link);
  fs::create_symlink(root_ / "gone.pdf", broken);
  constexpr const char* kNotFound = "File not found. It may have been moved or deleted.";

  // The link is followed, and the size reported is the target's 7 bytes.
  EXPECT_EQ(shown(validate_upload_file(link)), shown(7));
  // A dangling link and a missing parent folder both read as not found.
  EXPECT_EQ(shown(validate_upload_file(broken)), shown_error(kNotFound, broken));
  EXPECT_EQ(shown(validate_upload_file(no_folder)), shown_error(kNotFound, no_folder));
  // A NUL must not cut the path short to the existing target.pdf.
  const std::string with_nul = target + std::string("\0.exe", 5);
  // The error keeps the whole path, including the NUL and what follows it.
  EXPECT_EQ(shown(validate_upload_file(with_nul)), shown_error(kNotFound, with_nul));
}

// The page holds a name that is not UTF-8 with U+FFFD in place of its bad
// bytes; that text names no file.
TEST_F(FileCheck, NamesThatAreNotText) {
  const std::string latin1 = file("caf\xe9.txt", 5);
  const std::string as_text = (root_ / "caf\xef\xbf\xbd.txt").string();
  const std::string really_named = file("\xef\xbf\xbd.pdf", 3);
  const std::string nowhere = (root_ / "absent\xef\xbf\xbd" / "a.pdf").string();

  // The page's spelling of a name that is not text gives kNameNotText instead of not found, even
  // when its parent folder is absent as well (nowhere).
  EXPECT_EQ(shown(validate_upload_file(as_text)), shown_error(std::string(kNameNotText), as_text));
  EXPECT_EQ(shown(validate_upload_file(nowhere)), shown_error(std::string(kNameNotText), nowhere));
  // A file that really bears those characters is accepted, so the refusal applies only when no
  // such file exists.
  EXPECT_EQ(shown(validate_upload_file(really_named)), shown(3));
  // The raw bytes of the name still reach the real file.
  EXPECT_EQ(shown(validate_upload_file(latin1)), shown(5));
}

TEST(FileName, LastComponentAndExtension) {
  // A trailing slash or a final "." component is dropped before the name is taken, and "a/..", "/"
  // and "" have no name. A leading-dot name has no extension, while a trailing dot gives an empty
  // one. Dots in folder names never count.
  const struct {
    const char* path;
    std::optional<std::string_view> name;
    std::optional<std::string_view> extension;
  } cases[] = {
      {"/home/u/a.pdf", "a.pdf", "pdf"},
      {"docs/b.ZIP/", "b.ZIP", "ZIP"},
      {"docs/c.zip/.", "c.zip", "zip"},
      {"dir.v2/README", "README", std::nullopt},
      {"x.zip.bak", "x.zip.bak", "bak"},
      {".zip", ".zip", std::nullopt},
      {"file.", "file.", ""},
      {"a/..", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(file_extension(c.path), c.extension) << c.path;
  }
}

}  // namespace
}  // namespace tessarindle::services::file_check
