// The page's commands on the graph list and the active graph.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "services/graph_service.hpp"
#include "state.hpp"

namespace tessarindle::commands::graphs {

using services::graph_service::GraphSummary;

// The graph a freshly loaded list makes active: the first marked default,
// else the first; none for an empty list.
std::optional<GraphSummary> preferred_graph(const std::vector<GraphSummary>& list);

// Loads the graph list with a fresh session, keeps it in the state and makes
// the preferred graph active when none is.
Result<std::vector<GraphSummary>> list_graphs(SharedState& state);

Result<std::optional<GraphSummary>> get_active_graph(SharedState& state);

// Makes the first graph of the loaded list with exactly this id active. An
// unknown id makes the preferred graph of the list active instead and fails
// with a Graph error.
Result<void> set_active_graph(SharedState& state, const std::string& graph_id);

}  // namespace tessarindle::commands::graphs
