/*
 * Reads and fetches the user's graph list. fetch_graphs tries each route in kRoutes in turn and
 * moves on only after a 404. It decodes a 2xx body through read_graph_document, which accepts an
 * object whose "items" holds the array, or a bare array. One bad entry fails the whole list. When
 * every route answers 404, the built-in default graph stands in. to_json writes a summary back out
 * with "label" where the answer had "name".
 */
#include "services/graph_service.hpp"

#include <array>

#include "log.hpp"
#include "platform/json/strict.hpp"
#include "platform/json/write.hpp"
#include "services/logged_body.hpp"
#include "services/success_answer.hpp"

namespace tessarindle::services::graph_service {
namespace {

namespace http = platform::http;
namespace json = platform::json;

// A 404 from the first route moves on to the second; any other answer from either route ends the
// search.
constexpr std::array<std::string_view, 2> kRoutes{"/api/v1/graphs", "/api/graphs"};

std::expected<GraphSummary, std::string> read_graph(const json::Json& value) {
  if (!value.is_object()) return std::unexpected("a graph must be an object");
  auto id = json::string_field(value, "id");
  if (!id) return std::unexpected(id.error());
  auto name = json::string_field(value, "name");
  if (!name) return std::unexpected(name.error());
  auto is_default = json::bool_field(value, "is_default");
  if (!is_default) return std::unexpected(is_default.error());
  // Read into the optional node_count, so to_json can write null for it.
  auto node_count = json::optional_u64_field(value, "node_count");
  if (!node_count) return std::unexpected(node_count.error());
  return GraphSummary{std::move(*id), std::move(*name), *is_default, *node_count};
}

std::expected<std::vector<GraphSummary>, std::string> read_graphs(const json::Json& list) {
  if (!list.is_array()) return std::unexpected("expected an array of graphs");
  std::vector<GraphSummary> graphs;
  // The array's size is known, so one allocation covers every entry.
  graphs.reserve(list.size());
  for (const auto& item : list) {
    auto graph = read_graph(item);
    if (!graph) return std::unexpected(graph.error());
    graphs.push_back(std::move(*graph));
  }
  return graphs;
}

// If "items" exists but does not read as a list, the object itself is then read as an array. That
// fails with "expected an array of graphs", so this error is returned instead of the error from
// "items".
std::expected<std::vector<GraphSummary>, std::string> read_graph_document(const json::Json& doc) {
  if (doc.is_object()) {
    if (auto items = doc.find("items"); items != doc.end()) {
      if (auto wrapped = read_graphs(*items)) return wrapped;
    }
  }
  return read_graphs(doc);
}

}  // namespace

nlohmann::ordered_json to_json(const GraphSummary& graph) {
  nlohmann::ordered_json j;
  j["id"] = graph.id;
  j["label"] = graph.label;
  j["is_default"] = graph.is_default;
  j["node_count"] = platform::json::value_or_null(graph.node_count);
  return j;
}

GraphSummary builtin_default_graph() { return GraphSummary{"default", "Default", true, std::nullopt}; }

// Parses strictly, then applies the same reader that fetch_graphs uses.
std::expected<std::vector<GraphSummary>, std::string> read_graph_list(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::unexpected(doc.error());
  return read_graph_document(*doc);
}

Result<std::vector<GraphSummary>> fetch_graphs(const std::shared_ptr<http::Client>& client,
                                               const std::string& base_url, const std::string& access_token) {
  for (std::string_view route : kRoutes) {
    http::Request request;
    request.url = base_url + std::string(route);
    request.bearer_token = access_token;
    request.unread_status = 404;
    auto answer = client->send(request);
    if (!answer) return std::unexpected(app_error_from_http_error(answer.error()));
    const long status = answer->status;
    log::info("graphs_response", {{"endpoint", route}, {"status", status}});

    // A 2xx body that does not decode is an error, not a reason to try the next route.
    if (status >= 200 && status <= 299) {
      auto graphs = success_answer::decode(*answer, read_graph_document);
      if (!graphs) return std::unexpected(std::move(graphs).error());
      log::info("graphs_parsed", {{"endpoint", route}, {"count", graphs->size()}});
      return std::move(*graphs);
    }
    // After the last route, a 404 leaves the loop and falls through to the default graph.
    if (status == 404) continue;
    // A 401 returns kSessionExpired without logging the body.
    if (status == 401) return std::unexpected(AppError::auth(std::string(kSessionExpired), true));
    // The access token is passed to logged_body with the body of the unexpected answer.
    const std::string_view carried[] = {access_token};
    log::warn("graphs_unexpected_response",
              {{"endpoint", route}, {"status", status}, {"body", logged_body(answer->text(), carried)}});
    return std::unexpected(AppError::graph("Couldn't load your graphs."));
  }
  // Reached only when every route answered 404.
  log::warn("graphs_routes_not_found_using_default");
  return std::vector<GraphSummary>{builtin_default_graph()};
}

}  // namespace tessarindle::services::graph_service
