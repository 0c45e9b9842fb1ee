// Decoding the page's arguments of a command call.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/call.hpp"

namespace tessarindle {

using CommandCall = platform::shell::Call;
using platform::shell::CallReply;

// Argument decoding by key and exact JSON type. The error is the shell's own
// invalid-argument text (plain text; the caller sends it as a JSON string).
std::expected<std::string, std::string> string_arg(const CommandCall& call, const std::string& key);
std::expected<bool, std::string> bool_arg(const CommandCall& call, const std::string& key);
std::expected<std::vector<std::string>, std::string> string_list_arg(const CommandCall& call,
                                                                     const std::string& key);

}  // namespace tessarindle
