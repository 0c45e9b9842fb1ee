// The demo backend as a program of its own. Its first line of output is its
// base URL; then one JSON line per answered request (method, path, status,
// whether a bearer token came, the graph header and the uploaded files;
// never a body or a token). It runs until it is killed or its standard
// input closes.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_backend/demo_script.hpp"

namespace {

using tessarindle::test_support::Answer;
using tessarindle::test_support::RecordedRequest;

nlohmann::ordered_json describe(const RecordedRequest& request, const Answer& answer) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& file : request.files) {
    files.push_back({{"field", file.field},
                     {"filename", file.filename},
                     {"content_type", file.content_type},
                     {"size", file.content.size()}});
  }
  const auto authorization = request.header("Authorization");
  const auto graph = request.header("X-Graph-Id");
  return {{"method", request.method},
          {"path", request.path},
          {"status", answer.status},
          {"bearer", authorization.has_value() && authorization->starts_with("Bearer ")},
          {"graph_id", graph ? nlohmann::ordered_json(*graph) : nlohmann::ordered_json(nullptr)},
          {"files", files}};
}

}  // namespace

int main() {
  std::mutex output;
  auto print = [&output](const std::string& line) {
    std::lock_guard lock(output);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  };
  tessarindle::test_support::FakeBackend backend;
  tessarindle::test_support::script_demo(backend, [&print](const RecordedRequest& request, const Answer& answer) {
    print(describe(request, answer).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  });
  print(backend.base_url());
  for (char c; std::cin.get(c);) {
  }
  return 0;
}
