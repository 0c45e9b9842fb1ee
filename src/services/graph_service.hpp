// The user's graphs as the program keeps and shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "platform/http/client.hpp"

namespace tessarindle::services::graph_service {

struct GraphSummary {
  std::string id;
  std::string label;
  bool is_default = false;
  std::optional<std::uint64_t> node_count;

  bool operator==(const GraphSummary&) const = default;
};

// {"id", "label", "is_default", "node_count"} in this order; node_count null when unknown.
nlohmann::ordered_json to_json(const GraphSummary& graph);

// The graph used when the backend has no graph routes: uploads to it carry no graph header.
GraphSummary builtin_default_graph();

// Reads a graph-list answer: an object with "items", else a bare array of
// graphs. One unreadable graph refuses the whole answer.
std::expected<std::vector<GraphSummary>, std::string> read_graph_list(std::string_view body);

// Loads the user's graphs from the backend's versioned route, falling back to
// the older one after an HTTP 404 and to the built-in default graph when both
// answer 404.
Result<std::vector<GraphSummary>> fetch_graphs(const std::shared_ptr<platform::http::Client>& client,
                                               const std::string& base_url, const std::string& access_token);

}  // namespace tessarindle::services::graph_service
