// The graph-list reader on any body: a list it reads holds one graph per item
// of the answer's list, in order, each with the item's own id and name, and
// each can be sent to the page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "platform/json/strict.hpp"
#include "services/graph_service.hpp"

namespace {

namespace graph_service = tessarindle::services::graph_service;
using tessarindle::fuzz::require;
using tessarindle::platform::json::Json;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto graphs = graph_service::read_graph_list(body);
  if (!graphs) return 0;
  const Json doc = Json::parse(body);
  const bool wrapped = doc.is_object() && doc.contains("items") && doc["items"].is_array() &&
                       doc["items"].size() == graphs->size();
  const Json& items = wrapped ? doc["items"] : doc;
  require(items.is_array() && items.size() == graphs->size(), "one graph per item of the list");
  for (std::size_t i = 0; i < graphs->size(); ++i) {
    const auto& graph = (*graphs)[i];
    require(graph.id == items[i]["id"].get<std::string>() && graph.label == items[i]["name"].get<std::string>(),
            "each graph keeps its item's id and name");
    (void)graph_service::to_json(graph).dump();  // the page's text of it: throws on a string that is not UTF-8
  }
  return 0;
}
