/*
 * Loads the graph list through a fresh session and keeps it, with the active graph, in the shared
 * state. Every read and change of that state happens under its lock. list_graphs copies the client
 * and base URL out first so the request runs without the lock. It stores the answer only if the
 * session generation has not moved meanwhile.
 */
#include "commands/graphs.hpp"

#include <algorithm>

#include "commands/auth.hpp"
#include "log.hpp"

namespace tessarindle::commands::graphs {

std::optional<GraphSummary> preferred_graph(const std::vector<GraphSummary>& list) {
  // A graph marked default wins over list order, even when it is not first.
  auto it = std::ranges::find_if(list, &GraphSummary::is_default);
  if (it != list.end()) return *it;
  if (!list.empty()) return list.front();
  return std::nullopt;
}

Result<std::vector<GraphSummary>> list_graphs(SharedState& state) {
  auto held = auth::ensure_fresh_session(state);
  if (!held) return std::unexpected(held.error());
  // Copied under the lock so that the network request below runs without holding it.
  auto copies = state.lock([](AppState& s) { return std::pair{s.http_client, s.api_base_url}; });
  if (!copies) return std::unexpected(copies.error());
  auto graphs = services::graph_service::fetch_graphs(copies->first, copies->second, held->session.access_token);
  if (!graphs) return std::unexpected(graphs.error());
  log::info("graphs_loaded", {{"count", graphs->size()}});
  // A list loaded for a session that has ended since (a sign-out, another
  // sign-in) is the caller's alone: it must not become the next user's.
  auto stored = state.lock([&](AppState& s) {
    // On a changed generation nothing is stored, yet the list is still returned to the caller
    // below.
    if (s.session_generation != held->generation) return;
    s.graph_list = *graphs;
    // An active graph that is already set is kept, even if the new list no longer holds it.
    if (!s.active_graph) s.active_graph = preferred_graph(*graphs);
  });
  if (!stored) return std::unexpected(stored.error());
  return graphs;
}

Result<std::optional<GraphSummary>> get_active_graph(SharedState& state) {
  return state.lock([](AppState& s) { return s.active_graph; });
}

Result<void> set_active_graph(SharedState& state, const std::string& graph_id) {
  auto found = state.lock([&](AppState& s) {
    auto it = std::ranges::find(s.graph_list, graph_id, &GraphSummary::id);
    if (it == s.graph_list.end()) {
      // An unknown id falls back to the preferred graph; with an empty list the active graph
      // becomes none.
      s.active_graph = preferred_graph(s.graph_list);
      return false;
    }
    s.active_graph = *it;
    return true;
  });
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(AppError::graph("The selected graph no longer exists. Switched to default."));
  return {};
}

}  // namespace tessarindle::commands::graphs
