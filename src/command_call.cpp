/*
 * Decodes one named argument of a command call by its exact JSON type. Each decoder first goes
 * through lookup, which refuses arguments that are not an object and a missing key, then checks
 * the value's type and returns it or a refusal text. invalid builds that text from the key, the
 * command's name and the problem; json_type_text names the offending value inside it.
 */
#include "command_call.hpp"

namespace tessarindle {

namespace {

// Scalars are shown with their dumped value and arrays and objects only by kind: true gives
// "boolean `true`", 7 gives "integer `7`", and "ab" gives the string "ab" with its quotes, since
// dump adds them.
std::string json_type_text(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid(const CommandCall& call, const std::string& key, const std::string& problem) {
  return "invalid args `" + key + "` for command `" + call.name + "`: " + problem;
}

// The value under `key`, or the invalid-argument text.
std::expected<const nlohmann::json*, std::string> lookup(const CommandCall& call, const std::string& key) {
  // Arguments of 5, for example, give "the arguments are integer `5`, expected a map of named
  // arguments" whatever key was asked for.
  if (!call.arguments.is_object()) {
    return std::unexpected(invalid(call, key, "the arguments are " + json_type_text(call.arguments) +
                                                  ", expected a map of named arguments"));
  }
  auto it = call.arguments.find(key);
  if (it == call.arguments.end()) {
    return std::unexpected(invalid(call, key, "command " + call.name + " missing required key " + key));
  }
  // Points into call.arguments, so it stays valid only while the call lives and its arguments are
  // unchanged.
  return &*it;
}

}  // namespace

std::expected<std::string, std::string> string_arg(const CommandCall& call, const std::string& key) {
  auto v = lookup(call, key);
  if (!v) return std::unexpected(v.error());
  // For "email" holding 7 in command x this gives "invalid args `email` for command `x`: invalid
  // type: integer `7`, expected a string".
  if (!(*v)->is_string()) return std::unexpected(invalid(call, key, "invalid type: " + json_type_text(**v) + ", expected a string"));
  return (*v)->get<std::string>();
}

std::expected<bool, std::string> bool_arg(const CommandCall& call, const std::string& key) {
  auto v = lookup(call, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return std::unexpected(invalid(call, key, "invalid type: " + json_type_text(**v) + ", expected a boolean"));
  return (*v)->get<bool>();
}

std::expected<std::vector<std::string>, std::string> string_list_arg(const CommandCall& call,
                                                                     const std::string& key) {
  auto v = lookup(call, key);
  if (!v) return std::unexpected(v.error());
  const nlohmann::json& list = **v;
  if (!list.is_array()) return std::unexpected(invalid(call, key, "invalid type: " + json_type_text(list) + ", expected a sequence of strings"));
  std::vector<std::string> out;
  out.reserve(list.size());
  // The first non-string item ends decoding with its index, so ["a", 1] fails at index 1; an empty
  // array decodes to an empty list.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_string()) {
      return std::unexpected(invalid(call, key, "invalid type: " + json_type_text(list[i]) + " at index " +
                                                    std::to_string(i) + ", expected a string"));
    }
    out.push_back(list[i].get<std::string>());
  }
  return out;
}

}  // namespace tessarindle
