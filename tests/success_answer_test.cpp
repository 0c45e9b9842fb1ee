/*
 * Tests decode, which turns a 200 response into a record through a reader function. The body must
 * parse as exactly one JSON document before the reader sees it. A malformed body, a reader refusal
 * or a transfer cut all give the interrupted network error. A timeout gives the can't-reach error
 * instead.
 */
#include "services/success_answer.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace tessarindle::services::success_answer {
namespace {

using platform::http::HttpError;
using platform::http::Response;
using platform::json::Json;

// The outcome expected for every malformed body, for a reader refusal and for a body cut off
// mid-transfer.
const AppError kInterruptedError = AppError::network(std::string(kInterrupted));

// The record: the "n" of an object, refused when it is missing or not an integer.
std::expected<std::int64_t, std::string> read_n(const Json& doc) { return platform::json::i64_field(doc, "n"); }

TEST(SuccessAnswer, GivesTheRecordOrANetworkError) {
  const struct {
    const char* body;
    // Set through body_error, so the body counts as broken off even when its text would parse.
    std::optional<HttpError::Cause> cut;  // the body broke off
    Result<std::int64_t> outcome;
  } cases[] = {
      {R"({"n":7,"extra":[1]})", {}, 7},
      {R"({"n":"7"})", {}, std::unexpected(kInterruptedError)},
      {"[]", {}, std::unexpected(kInterruptedError)},
      {R"({"n":7} trailing)", {}, std::unexpected(kInterruptedError)},
      {R"({"n":7,"n":7})", {}, std::unexpected(kInterruptedError)},
      {"", {}, std::unexpected(kInterruptedError)},
      {R"({"n":7})", HttpError::Cause::Transfer, std::unexpected(kInterruptedError)},
      {R"({"n":7})", HttpError::Cause::Timeout, std::unexpected(AppError::network(std::string(kCantReach)))},
  };
  for (const auto& c : cases) {
    Response answer;
    answer.status = 200;
    answer.body = c.body;
    // The cut is added only for the last two cases; their bodies alone would decode to 7.
    if (c.cut) answer.body_error = HttpError(*c.cut, "cut");
    EXPECT_EQ(decode(answer, read_n), c.outcome) << c.body << (c.cut ? " (cut)" : "");
  }
}

TEST(SuccessAnswer, TheReaderSeesOnlyABodyThatIsOneJsonDocument) {
  int reads = 0;
  const auto counting = [&](const Json& doc) {
    ++reads;
    return read_n(doc);
  };
  Response answer;
  answer.status = 200;
  // An unfinished object, a truncated literal and two documents back to back all fail before the
  // reader runs, so reads stays 0.
  for (const char* body : {"{", "nul", R"({"n":1}{"n":2})"}) {
    answer.body = body;
    EXPECT_FALSE(decode(answer, counting)) << body;
  }
  EXPECT_EQ(reads, 0);
  // Whitespace around a single document is accepted and reaches the reader exactly once.
  answer.body = R"( {"n":1} )";
  EXPECT_EQ(decode(answer, counting), 1);
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace tessarindle::services::success_answer
