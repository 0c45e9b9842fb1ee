/*
 * Checks three things. First, how the API base URL is read from TESSARINDLE_API_BASE_URL. Second,
 * what AppState::create fills in. Third, that SharedState stays locked out for good once a
 * function run under its lock has thrown.
 */
#include "state.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/system/env.hpp"

namespace tessarindle {
namespace {

using platform::env::Override;

TEST(ApiBaseUrl, TakenExactlyWhenValidElseTheDefault) {
  const std::string builtin(default_api_base_url());
  // Any set value that is valid UTF-8 is kept byte for byte, including an empty string,
  // surrounding spaces and a trailing slash. Only an unset variable or bytes that are not UTF-8
  // give the built-in default.
  const struct {
    std::optional<std::string> value;
    std::string expected;
  } cases[] = {
      {std::nullopt, builtin},
      {"", ""},
      {"  https://api.example.test  ", "  https://api.example.test  "},
      {"https://api.example.test/", "https://api.example.test/"},
      {"http://127.0.0.1:9/\xff", builtin},  // not valid UTF-8
  };
  for (const auto& c : cases) {
    // Each case's Override lives only for its own pass of the loop, and a nullopt value stands for
    // the variable being unset.
    Override env{{"TESSARINDLE_API_BASE_URL", c.value}};
    EXPECT_EQ(api_base_url_from_environment(), c.expected) << c.value.value_or("<unset>");
  }
  // The built-in default is itself checked to be an https URL without a trailing slash.
  EXPECT_TRUE(builtin.starts_with("https://"));
  EXPECT_FALSE(builtin.ends_with("/"));
}

TEST(AppStateCreate, StartsEmptyWithAClient) {
  // Pointing at a local port makes the later check show that create takes the URL from the
  // environment, not the default.
  Override env{{"TESSARINDLE_API_BASE_URL", "http://127.0.0.1:1"}};
  auto state = AppState::create();
  ASSERT_TRUE(state) << state.error();
  EXPECT_FALSE(state->session);
  EXPECT_FALSE(state->active_graph);
  EXPECT_TRUE(state->graph_list.empty());
  EXPECT_TRUE(state->opened_files.empty());
  EXPECT_NE(state->http_client, nullptr);
  EXPECT_EQ(state->api_base_url, "http://127.0.0.1:1");
}

TEST(SharedState, AHolderThatThrowsBreaksTheLockForGood) {
  SharedState state{AppState{}};
  ASSERT_TRUE(state.lock([](AppState& s) { s.opened_files.push_back("/a"); }));
  // The holder has already pushed "/half-written" when it throws, so the state it leaves behind is
  // partial.
  EXPECT_THROW((void)state.lock([](AppState& s) -> int {
                 s.opened_files.push_back("/half-written");
                 throw std::runtime_error("boom");
               }),
               std::runtime_error);
  // Three tries in a row all fail with the same internal error and never run their function, so
  // the lock does not recover.
  for (int i = 0; i < 3; ++i) {
    bool ran = false;
    auto r = state.lock([&](AppState&) { ran = true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::internal("State lock failed"));
    EXPECT_FALSE(ran);
  }
}

}  // namespace
}  // namespace tessarindle
