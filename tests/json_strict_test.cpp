/*
 * Checks the strict JSON parser and its typed field readers through tables of inputs. parse_strict
 * must refuse duplicate keys within one object, trailing text, bytes that are not UTF-8 and
 * comments, while still allowing surrounding space, tab, CR and LF. The integer readers accept
 * only integer literals that fit their own type, and the other readers want the exact JSON type,
 * with the optional ones letting null or a missing key through. A very deep nesting must parse
 * without crashing.
 */
#include "platform/json/strict.hpp"

#include <gtest/gtest.h>

namespace tessarindle::platform::json {
namespace {

TEST(StrictJson, RefusesDuplicatesTrailingTextAndMore) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a":1})", true},
      {" \t\r\n{\"a\":1} \t\r\n", true},
      {R"({"a":1,"a":2})", false},
      {R"({"a":{"b":1,"b":1}})", false},
      {R"([{"x":[{"k":1,"k":2}]}])", false},
      {R"({"a":{"b":1},"b":1})", true},  // the same key at different depths is fine
      {R"({"a":1} x)", false},
      {R"({"a":1}{"a":1})", false},
      {R"({"a":1},)", false},
      {"", false},
      {"   ", false},
      {R"({"a":1)", false},
      {"{\"a\":1}\v", false},  // only space, tab, CR and LF may follow
      {"\"\xff\"", false},      // not UTF-8
      {"// c\n1", false},       // no comments
      {"null", true},
  };
  // Each row is parsed on its own, and the row's text is streamed on a mismatch so the failing
  // input is named in the report.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(StrictJson, IntegersKeepTheirExactType) {
  const struct {
    const char* value;
    bool i64;
    bool u64;
  } cases[] = {
      {"3600", true, true},
      {"3600.0", false, false},
      {"3.6e3", false, false},
      {"36E2", false, false},
      {"\"3600\"", false, false},
      {"-60", true, false},
      {"9223372036854775807", true, true},
      {"9223372036854775808", false, true},
      {"-9223372036854775808", true, false},
      {"-9223372036854775809", false, false},
      {"18446744073709551615", false, true},
      {"18446744073709551616", false, false},
      {"true", false, false},
      {"null", false, false},
  };
  for (const auto& c : cases) {
    // Each value becomes the "n" member of an object so the field readers can look it up; for
    // example "9223372036854775808" is one past INT64_MAX, so only u64_field may accept it, and
    // "3600.0" is refused by both because it is not an integer literal.
    auto doc = parse_strict(std::string(R"({"n":)") + c.value + "}");
    ASSERT_TRUE(doc) << c.value;
    EXPECT_EQ(i64_field(*doc, "n").has_value(), c.i64) << c.value;
    EXPECT_EQ(u64_field(*doc, "n").has_value(), c.u64) << c.value;
  }
  // Acceptance is not enough at the extremes: both limits must come back as exactly UINT64_MAX and
  // INT64_MIN, with no rounding through a floating-point value.
  auto doc = parse_strict(R"({"max":18446744073709551615,"min":-9223372036854775808})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(*u64_field(*doc, "max"), UINT64_MAX);
  EXPECT_EQ(*i64_field(*doc, "min"), INT64_MIN);
}

TEST(StrictJson, FieldReadersWantExactTypes) {
  auto doc = parse_strict(R"({"s":"x","b":true,"n":1,"z":null,"i":"1","f":0})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(*string_field(*doc, "s"), "x");
  EXPECT_FALSE(string_field(*doc, "n"));
  EXPECT_FALSE(string_field(*doc, "z"));
  EXPECT_FALSE(string_field(*doc, "missing"));
  EXPECT_TRUE(*bool_field(*doc, "b"));
  EXPECT_FALSE(bool_field(*doc, "f"));
  EXPECT_FALSE(bool_field(*doc, "i"));
  EXPECT_EQ(*optional_string_field(*doc, "z"), std::nullopt);
  EXPECT_EQ(*optional_string_field(*doc, "missing"), std::nullopt);
  EXPECT_FALSE(optional_string_field(*doc, "n"));
  EXPECT_EQ(*optional_u64_field(*doc, "z"), std::nullopt);
  EXPECT_EQ(*optional_u64_field(*doc, "n"), 1u);
  EXPECT_FALSE(optional_u64_field(*doc, "i"));
  EXPECT_FALSE(string_field(Json::array(), "s"));
}

TEST(StrictJson, DeepNestingIsNoCrash) {
  // 100,000 opening brackets and then as many closing ones; a parser that recursed once per level
  // could run out of the thread's stack, so this must parse and must not crash.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_TRUE(parse_strict(deep));
}

}  // namespace
}  // namespace tessarindle::platform::json
