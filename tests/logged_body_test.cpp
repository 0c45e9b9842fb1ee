/*
 * Checks logged_body, which takes each listed secret out of a response body and then cuts what
 * remains to 300 characters. The cases show that redaction comes first and that the cut counts
 * UTF-8 characters, not bytes.
 */
#include "services/logged_body.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessarindle::services {
namespace {

// Worked cut: 295 x's plus the ten-character "[redacted]" passes 300, so only "[reda" fits.
// "token-long" is redacted whole even though "token" is listed first, and the JSON case finds the
// secret in its escaped form.
TEST(LoggedBody, SecretsAreTakenOutBeforeTheBodyIsCut) {
  const std::string x295(295, 'x');
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string_view> secrets;
    std::string logged;
  } cases[] = {
      {"no secrets", "plain answer", {}, "plain answer"},
      {"every occurrence", "pw and pw again", {"pw"}, "[redacted] and [redacted] again"},
      {"as written in JSON", R"({"password":"a\"b\\c"})", {"a\"b\\c"}, R"({"password":"[redacted]"})"},
      {"a secret holding another", "token-long token", {"token", "token-long"}, "[redacted] [redacted]"},
      {"an empty secret", "body", {""}, "body"},
      {"a secret across the cut", x295 + "sesame", {"sesame"}, x295 + "[reda"},
      {"a secret far past the cut", std::string(2000, 'y') + "sesame", {"sesame"}, std::string(300, 'y')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logged_body(c.body, c.secrets), c.logged) << c.what;
  }
}

TEST(LoggedBody, CutsByCharactersNotBytes) {
  std::string euros;
  // 400 three-byte characters: cutting at 300 characters keeps 900 bytes, and 200 two-character
  // secrets become 30 ten-character "[redacted]" before the cut.
  for (int i = 0; i < 400; ++i) euros += "\xe2\x82\xac";
  EXPECT_EQ(logged_body(euros, {}), euros.substr(0, 900));
  const std::string_view secret[] = {"\xe2\x82\xac\xe2\x82\xac"};
  EXPECT_EQ(logged_body(euros, secret), [] {
    std::string out;
    for (int i = 0; i < 30; ++i) out += "[redacted]";
    return out;
  }());
}

}  // namespace
}  // namespace tessarindle::services
