// Drives the dispatcher the way the shell does and collects the answers.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib.hpp"

namespace tessarindle::test_support {

struct Reply {
  bool resolved = false;
  std::string json;  // the text the page receives
};

struct PendingCall {
  std::future<Reply> answer;
  std::shared_ptr<std::atomic<int>> answers = std::make_shared<std::atomic<int>>(0);

  Reply get() { return answer.get(); }
};

inline std::pair<CommandCall, PendingCall> make_call(std::string name, nlohmann::json arguments) {
  auto promise = std::make_shared<std::promise<Reply>>();
  PendingCall pending{promise->get_future()};
  auto count = pending.answers;
  CallReply reply([promise, count](bool resolved, std::string json) {
    if (count->fetch_add(1) == 0) promise->set_value(Reply{resolved, std::move(json)});
  });
  return {CommandCall{std::move(name), std::move(arguments), std::move(reply)}, std::move(pending)};
}

// Sends one call through the dispatcher; `handled` tells whether a command took it.
struct Harness {
  explicit Harness(AppState initial = AppState{}) : state(std::move(initial)) {}

  SharedState state;
  // Destroyed first: tasks finish before the state goes.
  std::optional<platform::runtime::Runtime> runtime{std::in_place};
  CommandContext context{state, *runtime, nullptr};

  // Waits for every started task; no call may follow.
  void finish() { runtime.reset(); }

  PendingCall call(std::string name, nlohmann::json arguments, bool* handled = nullptr) {
    auto [call, pending] = make_call(std::move(name), std::move(arguments));
    const bool ok = dispatch_command(context, std::move(call));
    if (handled) *handled = ok;
    return std::move(pending);
  }

  Reply invoke(std::string name, nlohmann::json arguments = nlohmann::json::object()) {
    return call(std::move(name), std::move(arguments)).get();
  }
};

}  // namespace tessarindle::test_support
