/*
 * Drives the command dispatcher through the test harness. It checks that command names match
 * exactly, that argument-decoding failures reject with the shell's wording, that bool and
 * string-list arguments decode only from their exact JSON types, and that extra keys are ignored.
 * It also checks that a call returns before its task runs and each overlapping call answers once,
 * that an AppError rejects with its JSON object, and that a state lock broken by a throw turns
 * every state command into an Internal error.
 */
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "command_harness.hpp"

namespace tessarindle {
namespace {

using nlohmann::json;
using test_support::Reply;
using test_support::Harness;

// Case changes, leading or trailing spaces, prefixes, suffixes and the empty name all go
// unhandled.
TEST(Dispatch, NamesMatchExactly) {
  Harness h;
  for (const char* name : {"Get_active_graph", "get_active_graph ", " get_active_graph", "GET_ACTIVE_GRAPH", "",
                           "log", "drain_opened_files_x", "a_name_longer_than_nineteen", "get_active_grap"}) {
    // Starting at true proves the dispatcher itself wrote false.
    bool handled = true;
    auto pending = h.call(name, json::object(), &handled);
    EXPECT_FALSE(handled) << '"' << name << '"';
    // An unhandled call is released; the shell answers it with its not-found text.
    EXPECT_FALSE(pending.get().resolved);
  }
  // Starts false so the true below can only come from the dispatcher.
  bool handled = false;
  h.call("get_active_graph", json::object(), &handled).get();
  EXPECT_TRUE(handled);
}

TEST(Dispatch, NotFoundTextNamesTheCommand) {
  EXPECT_EQ(platform::shell::command_not_found_text("Login"), "command Login not found");
}

// Each case gets a fresh harness seeded with graph g1, so only decoding can fail: a missing or
// misspelled key, a wrong value type, or arguments that are not an object.
TEST(Dispatch, ArgumentDecodingFailuresRejectWithTheShellsText) {
  const struct {
    json arguments;
    const char* expected;
  } cases[] = {
      {json::object(), "invalid args `graphId` for command `set_active_graph`: command set_active_graph missing required key graphId"},
      {{{"graphid", "g1"}}, "invalid args `graphId` for command `set_active_graph`: command set_active_graph missing required key graphId"},
      {{{"graphId", 5}}, "invalid args `graphId` for command `set_active_graph`: invalid type: integer `5`, expected a string"},
      {{{"graphId", nullptr}}, "invalid args `graphId` for command `set_active_graph`: invalid type: null, expected a string"},
      {{{"graphId", true}}, "invalid args `graphId` for command `set_active_graph`: invalid type: boolean `true`, expected a string"},
      {json::array({"g1"}), "invalid args `graphId` for command `set_active_graph`: the arguments are sequence, expected a map of named arguments"},
      {json("g1"), "invalid args `graphId` for command `set_active_graph`: the arguments are string \"g1\", expected a map of named arguments"},
  };
  for (const auto& c : cases) {
    Harness h;
    ASSERT_TRUE(h.state.lock([](AppState& s) { s.graph_list = {{"g1", "One", false, std::nullopt}}; }));
    const Reply a = h.invoke("set_active_graph", c.arguments);
    EXPECT_FALSE(a.resolved) << c.arguments;
    // The rejection carries the text as a JSON string, hence the comparison with the encoded form.
    EXPECT_EQ(a.json, json(c.expected).dump()) << c.arguments;
    // The body did not run: nothing became active.
    EXPECT_EQ(*h.state.lock([](AppState& s) { return s.active_graph; }), std::nullopt);
  }
}

TEST(Dispatch, OtherArgumentKindsDecodeByExactType) {
  auto [call, pending] = test_support::make_call("upload_file", {{"windowVisible", "true"}, {"paths", {"a", 1, "b"}}});
  // The string "true" is not taken as a boolean.
  EXPECT_EQ(bool_arg(call, "windowVisible").error(),
            "invalid args `windowVisible` for command `upload_file`: invalid type: string \"true\", expected a boolean");
  // A list failure names the index of the first bad element, here 1.
  EXPECT_EQ(string_list_arg(call, "paths").error(),
            "invalid args `paths` for command `upload_file`: invalid type: integer `1` at index 1, expected a string");
  // The extra "state" key does not disturb decoding, and an empty array decodes to an empty list.
  call.arguments = {{"windowVisible", false}, {"paths", json::array()}, {"state", 1}};
  EXPECT_EQ(bool_arg(call, "windowVisible"), false);
  EXPECT_EQ(string_list_arg(call, "paths"), std::vector<std::string>{});
  call.arguments["paths"] = {"a", "b"};
  EXPECT_EQ(string_list_arg(call, "paths"), (std::vector<std::string>{"a", "b"}));
}

TEST(Dispatch, ExtraKeysAreIgnored) {
  Harness h;
  ASSERT_TRUE(h.state.lock([](AppState& s) { s.graph_list = {{"g1", "One", false, std::nullopt}}; }));
  // Unknown keys beside graphId do not stop the command, which resolves with null.
  const Reply a = h.invoke("set_active_graph", {{"graphId", "g1"}, {"state", "x"}, {"appHandle", 1}, {"other", {1, 2}}});
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.json, "null");
  // A command without page arguments never looks at them.
  EXPECT_TRUE(h.invoke("get_active_graph", json::array({1, 2})).resolved);
  EXPECT_TRUE(h.invoke("drain_opened_files", nullptr).resolved);
}

// A second thread holds the state lock so the three calls must wait inside their tasks; the first
// answer still being pending shows that calling returns before the work is done.
TEST(Dispatch, ReturnsAtOnceAndOverlappingCallsEachAnswerOnce) {
  Harness h;
  std::latch holding(1), release(1);
  // Keep the state busy from outside so every command waits inside its task.
  std::thread holder([&] {
    (void)h.state.lock([&](AppState&) {
      holding.count_down();
      release.wait();
    });
  });
  holding.wait();
  auto first = h.call("get_active_graph", json::object());
  auto second = h.call("drain_opened_files", json::object());
  auto third = h.call("get_active_graph", json::object());
  // A zero wait only polls; timeout means not yet answered.
  EXPECT_EQ(first.answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release.count_down();
  holder.join();
  EXPECT_EQ(first.get().json, "null");
  EXPECT_EQ(second.get().json, "[]");
  EXPECT_EQ(third.get().json, "null");
  h.finish();
  EXPECT_EQ(*first.answers, 1);
  EXPECT_EQ(*second.answers, 1);
  EXPECT_EQ(*third.answers, 1);
}

TEST(Dispatch, AnAppErrorRejectsWithItsObject) {
  Harness h;
  const Reply a = h.invoke("set_active_graph", {{"graphId", "missing"}});
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.json, R"({"message":"The selected graph no longer exists. Switched to default.","type":"Graph"})");
}

// Throwing inside lock escapes to the caller and leaves the lock broken, so every state command
// after it rejects with the Internal lock-failure object.
TEST(Dispatch, ABrokenLockRejectsEveryStateCommand) {
  Harness h;
  EXPECT_ANY_THROW((void)h.state.lock([](AppState&) -> int { throw 1; }));
  for (const char* name : {"get_active_graph", "drain_opened_files"}) {
    EXPECT_EQ(h.invoke(name).json, R"({"message":"State lock failed","type":"Internal"})") << name;
  }
  EXPECT_EQ(h.invoke("set_active_graph", {{"graphId", "g"}}).json,
            R"({"message":"State lock failed","type":"Internal"})");
}

}  // namespace
}  // namespace tessarindle
