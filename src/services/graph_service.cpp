#include "services/graph_service.hpp"

namespace tessarindle::services::graph_service {

nlohmann::ordered_json to_json(const GraphSummary& graph) {
  nlohmann::ordered_json j;
  j["id"] = graph.id;
  j["label"] = graph.label;
  j["is_default"] = graph.is_default;
  j["node_count"] = graph.node_count ? nlohmann::ordered_json(*graph.node_count) : nlohmann::ordered_json(nullptr);
  return j;
}

GraphSummary builtin_default_graph() { return GraphSummary{"default", "Default", true, std::nullopt}; }

}  // namespace tessarindle::services::graph_service
