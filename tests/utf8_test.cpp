/*
 * Checks the UTF-8 helpers: whether bytes form valid UTF-8, what lossy conversion puts in place of
 * each bad sequence, and that first_chars cuts after a count of characters rather than bytes.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

namespace tessarindle::platform::text {
namespace {

TEST(Utf8, ValidityAndLossyDecoding) {
  // In the cases, "a\xff" "b" is split because a hex escape takes every hex digit after it, and
  // the b would otherwise join the escape.
  const struct {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"caf\xc3\xa9", true, "caf\xc3\xa9"},
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
      {"a\xff" "b", false, "a\xef\xbf\xbd" "b"},
      {"\xc3", false, "\xef\xbf\xbd"},                  // truncated at the end
      {"\xe2\x82", false, "\xef\xbf\xbd"},              // one replacement for the maximal subpart
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},  // overlong
      {"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(Utf8, FirstCharsCountsCharactersNotBytes) {
  EXPECT_EQ(first_chars("h\xc3\xa9llo", 2), "h\xc3\xa9");
  EXPECT_EQ(first_chars("\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1), "\xf0\x9f\x98\x80");
  // A count past the end returns the whole text, and an empty text stays empty.
  EXPECT_EQ(first_chars("ab", 300), "ab");
  EXPECT_EQ(first_chars("", 3), "");
}

}  // namespace
}  // namespace tessarindle::platform::text
