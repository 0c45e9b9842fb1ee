// The texts that cross the command bridge: the page's messages, the
// envelopes that answer them and the script that delivers an event.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessarindle::platform::shell {

// One message of the page: {cmd: string, args: any}. Missing args are an
// empty object, as the page's own default.
struct PageMessage {
  std::string cmd;
  nlohmann::json args;
};

std::expected<PageMessage, std::string> parse_page_message(std::string_view json_text);

// {"ok":true,"value":<json_text>} or {"ok":false,"error":<json_text>}; the
// text is JSON already and goes in unchanged.
std::string reply_envelope(bool resolved, std::string_view json_text);

// The script that hands an event to the page's listeners, if the page has
// set them up.
std::string event_dispatch_script(std::string_view event, const nlohmann::ordered_json& payload);

// JSON text of a value whose strings may hold bytes that are not UTF-8 (file
// names): those are replaced by U+FFFD instead of failing.
std::string to_json_text(const nlohmann::ordered_json& value);

}  // namespace tessarindle::platform::shell
