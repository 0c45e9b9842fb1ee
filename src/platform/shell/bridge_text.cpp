/*
 * Reads page messages and writes the bridge's answer and event texts with nlohmann::json.
 * reply_envelope pastes text that is already JSON without parsing it again. event_dispatch_script
 * puts the event name and the payload into the script as JSON literals through to_json_text, so
 * bad UTF-8 in a string becomes U+FFFD instead of throwing.
 */
#include "platform/shell/bridge_text.hpp"

namespace tessarindle::platform::shell {

std::expected<PageMessage, std::string> parse_page_message(std::string_view json_text) {
  // With exceptions off, malformed text gives a discarded value, which is not an object, so it
  // fails with the first error instead of throwing.
  auto message = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::unexpected(std::string("the message is not an object"));
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return std::unexpected(std::string("the message has no command name"));
  }
  const auto args = message.find("args");
  return PageMessage{cmd->get<std::string>(), args == message.end() ? nlohmann::json::object() : std::move(*args)};
}

std::string reply_envelope(bool resolved, std::string_view json_text) {
  std::string out = resolved ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  out.append(json_text);
  out.push_back('}');
  return out;
}

std::string event_dispatch_script(std::string_view event, const nlohmann::ordered_json& payload) {
  return "window.__TESSARINDLE_IPC__ && window.__TESSARINDLE_IPC__.dispatch(" +
         to_json_text(nlohmann::ordered_json(std::string(event))) + ", " + to_json_text(payload) + ")";
}

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tessarindle::platform::shell
