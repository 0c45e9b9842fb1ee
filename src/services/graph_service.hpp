// The user's graphs as the program keeps and shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace tessarindle::services::graph_service
