// The demo backend as a program of its own. Its first line of output is its
// base URL; then one JSON line per answered request (method, path, status,
// whether a bearer token came and the e-mail of the user it was issued to,
// the graph header and the uploaded files; never a body or a token). It runs
// until it is killed or its standard input closes.
//
// Lines on its standard input pause requests, for tests: "hold METHOD PATH"
// makes the next request on the route wait (answered {"holding": route} once
// set, {"held": route} once such a request waits); "release METHOD PATH"
// lets the oldest held one on the route be answered.
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_backend/demo_script.hpp"

namespace {

using tessarindle::test_support::Answer;
using tessarindle::test_support::RecordedRequest;

nlohmann::ordered_json describe(const RecordedRequest& request, const Answer& answer, const std::string& user) {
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
          {"user", user.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(user)},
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
  tessarindle::test_support::script_demo(
      backend, [&print](const RecordedRequest& request, const Answer& answer, const std::string& user) {
        print(describe(request, answer, user).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      });
  print(backend.base_url());

  using Hold = tessarindle::test_support::FakeBackend::Hold;
  std::map<std::string, std::deque<std::shared_ptr<Hold>>> holds;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command, method, path;
    if (!(words >> command >> method >> path)) continue;
    const std::string route = method + " " + path;
    if (command == "hold") {
      auto hold = std::make_shared<Hold>(backend.hold(method, path));
      holds[route].push_back(hold);
      print(nlohmann::ordered_json{{"holding", route}}.dump());
      std::thread([hold, route, &print] {
        hold->wait_until_held();
        print(nlohmann::ordered_json{{"held", route}}.dump());
      }).detach();
    } else if (command == "release" && !holds[route].empty()) {
      holds[route].front()->release();
      holds[route].pop_front();
    }
  }
  // Whatever is still held is let go before the server stops.
  for (auto& [route, held] : holds) {
    for (auto& hold : held) hold->release();
  }
  return 0;
}
