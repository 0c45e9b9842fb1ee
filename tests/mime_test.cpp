/*
 * Checks first_type, the lookup from a bare file extension to the MIME type used for uploads.
 * Every listed extension is tried as written and in upper case, plus one mixed-case spelling.
 * Inputs outside the table yield std::nullopt.
 */
#include "platform/mime/mime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tessarindle::platform::mime {
namespace {

std::string upper(std::string text) {
  // The lambda takes unsigned char so that std::toupper never gets a negative value, and only
  // ASCII letters change.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(MimeTable, TypesOfTheUploadableExtensionsInAnyCase) {
  const struct {
    const char* extension;
    const char* type;
  } cases[] = {
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"txt", "text/plain"},
      {"md", "text/markdown"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"epub", "application/epub+zip"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"tiff", "image/tiff"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"m4a", "audio/m4a"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"webm", "video/webm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_type(c.extension), c.type) << c.extension;
    EXPECT_EQ(first_type(upper(c.extension)), c.type) << c.extension;
  }
  EXPECT_EQ(first_type("JpEg"), "image/jpeg");
}

TEST(MimeTable, UnknownExtensionsHaveNoType) {
  // Only a bare, exact extension is looked up, so a trailing space, a leading dot, the empty
  // string or non-ASCII bytes all give no type.
  for (const char* extension : {"xyz", "", "pdf ", ".pdf", "p\xc3\xa9"}) {
    EXPECT_EQ(first_type(extension), std::nullopt) << extension;
  }
}

}  // namespace
}  // namespace tessarindle::platform::mime
