/*
 * CallReply's sink answers once: answer moves the sink out and clears it before calling it, so a
 * second answer does nothing, and so does the destructor after an answer.
 */
#include "platform/shell/call.hpp"

namespace tessarindle::platform::shell {

CallReply::~CallReply() {
  if (sink_) answer(false, nlohmann::json("the command ended without an answer").dump());
}

void CallReply::answer(bool resolved, std::string json_text) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(resolved, std::move(json_text));
}

std::string command_not_found_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

}  // namespace tessarindle::platform::shell
