// One call of a command by the page, as the shell hands it over: the name,
// the arguments and the means to answer exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessarindle::platform::shell {

// Answers the page's call once: resolved or rejected with JSON text. A reply
// dropped without an answer rejects the call, so no call is left hanging.
class CallReply {
 public:
  using Sink = std::move_only_function<void(bool resolved, std::string json_text)>;

  explicit CallReply(Sink sink) : sink_(std::move(sink)) {}
  CallReply(CallReply&&) noexcept = default;
  CallReply& operator=(CallReply&&) noexcept = delete;
  CallReply(const CallReply&) = delete;
  CallReply& operator=(const CallReply&) = delete;
  ~CallReply();

  void resolve(std::string json_text) { answer(true, std::move(json_text)); }
  void reject(std::string json_text) { answer(false, std::move(json_text)); }

 private:
  void answer(bool resolved, std::string json_text);
  Sink sink_;
};

struct Call {
  std::string name;
  nlohmann::json arguments;
  CallReply reply;
};

// The shell's text for a call whose name is no command.
std::string command_not_found_text(std::string_view name);

}  // namespace tessarindle::platform::shell
