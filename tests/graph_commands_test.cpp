/*
 * Drives the graph commands through the command harness. invoke sends a command name with JSON
 * arguments and returns the JSON answer and whether it resolved. Tests seed AppState's graph_list,
 * active_graph and opened_files under the state lock and read active_graph back the same way. This
 * fixes the rules for setting, falling back from and copying the active graph, and for handing out
 * opened files.
 */
#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "log_capture.hpp"

namespace tessarindle {
namespace {

using nlohmann::json;
using services::graph_service::GraphSummary;
using test_support::Harness;

// Holds two entries with id g2, two defaults with g3 first, and a missing node count next to a
// zero one, for the tie and null rules.
const std::vector<GraphSummary> kGraphs = {
    {"g1", "Work", false, 12},
    {"g2", "Home", false, std::nullopt},
    {"g3", "Main", true, 0},
    {"g2", "Second g2", false, 7},
    {"g4", "Also default", true, 1},
};

class GraphCommands : public ::testing::Test {
 protected:
  void load(std::vector<GraphSummary> list) {
    // Replaces only the list. active_graph keeps whatever it held before.
    ASSERT_TRUE(h.state.lock([&](AppState& s) { s.graph_list = std::move(list); }));
  }
  // Returns a copy of the active graph read under the lock. The dereference assumes the lock
  // succeeded.
  std::optional<GraphSummary> active() { return *h.state.lock([](AppState& s) { return s.active_graph; }); }

  Harness h;
};

TEST_F(GraphCommands, NoActiveGraphBeforeAnyListIsLoaded) {
  // With nothing set, the answer is JSON null.
  EXPECT_EQ(h.invoke("get_active_graph").json, "null");
}

TEST_F(GraphCommands, SetThenGetReturnsTheWholeGraphInKeyOrder) {
  load(kGraphs);
  EXPECT_EQ(h.invoke("set_active_graph", {{"graphId", "g1"}}).json, "null");
  EXPECT_EQ(h.invoke("get_active_graph").json, R"({"id":"g1","label":"Work","is_default":false,"node_count":12})");
  // The first of two graphs with one id wins.
  ASSERT_TRUE(h.invoke("set_active_graph", {{"graphId", "g2"}}).resolved);
  // The first g2 is chosen, and its missing node_count appears as null rather than being left out.
  EXPECT_EQ(h.invoke("get_active_graph").json, R"({"id":"g2","label":"Home","is_default":false,"node_count":null})");
}

TEST_F(GraphCommands, UnknownIdSwitchesToThePreferredGraphAndFails) {
  const struct {
    std::vector<GraphSummary> list;
    const char* requested;
    std::optional<std::string> active_label;
  } cases[] = {
      {kGraphs, "G1", "Main"},                                 // letter case matters; first default wins
      {kGraphs, " g1", "Main"},                                // no trimming
      {{{"a", "A", false, {}}, {"b", "B", false, {}}}, "x", "A"},  // no default: the first graph
      {{}, "g1", std::nullopt},                                // nothing loaded (after sign-out)
  };
  for (const auto& c : cases) {
    load(c.list);
    // An old active graph is set first so each case shows it replaced, even by nothing when the
    // list is empty.
    ASSERT_TRUE(h.state.lock([](AppState& s) { s.active_graph = GraphSummary{"old", "Old", false, {}}; }));
    const auto a = h.invoke("set_active_graph", {{"graphId", c.requested}});
    EXPECT_FALSE(a.resolved);
    // Every case gives the same Graph error, whatever graph it switched to.
    EXPECT_EQ(a.json, R"({"message":"The selected graph no longer exists. Switched to default.","type":"Graph"})");
    const auto now = active();
    EXPECT_EQ(now ? std::optional(now->label) : std::nullopt, c.active_label) << c.requested;
  }
}

TEST_F(GraphCommands, TheActiveGraphIsACopyOfItsOwn) {
  load(kGraphs);
  ASSERT_TRUE(h.invoke("set_active_graph", {{"graphId", "g3"}}).resolved);
  // Clearing the list leaves the active graph in place.
  load({});
  EXPECT_EQ(active()->label, "Main");
}

TEST(OpenedFiles, DrainHandsOutInOrderEmptiesAndLogs) {
  test_support::LogCapture log;
  Harness h;
  EXPECT_EQ(h.invoke("drain_opened_files").json, "[]");
  // The path with quotes checks that the JSON escapes them.
  ASSERT_TRUE(h.state.lock([](AppState& s) { s.opened_files = {"/b/2.pdf", "/a/1.zip", "/c/\"q\".txt"}; }));
  EXPECT_EQ(h.invoke("drain_opened_files").json, R"(["/b/2.pdf","/a/1.zip","/c/\"q\".txt"])");
  EXPECT_EQ(h.invoke("drain_opened_files").json, "[]");
  // Every drain logs its count, empty ones included.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{" INFO opened_files_drained count=0",
                                                   " INFO opened_files_drained count=3",
                                                   " INFO opened_files_drained count=0"}));
}

}  // namespace
}  // namespace tessarindle
