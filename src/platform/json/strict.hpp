// A strict JSON reader: exactly one value with nothing but white space after
// it, and no object key given twice at any depth. Numbers keep their JSON
// form: integers stay integers (signed or unsigned 64-bit), anything with a
// fraction, an exponent or out of range is a float.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessarindle::platform::json {

using Json = nlohmann::json;

std::expected<Json, std::string> parse_strict(std::string_view text);

// Field readers for records: the value under `key` must be exactly of the
// named JSON type. The optional readers take a missing key or null as none.
std::expected<std::string, std::string> string_field(const Json& object, const std::string& key);
std::expected<bool, std::string> bool_field(const Json& object, const std::string& key);
std::expected<std::int64_t, std::string> i64_field(const Json& object, const std::string& key);
std::expected<std::uint64_t, std::string> u64_field(const Json& object, const std::string& key);
std::expected<std::optional<std::string>, std::string> optional_string_field(const Json& object,
                                                                             const std::string& key);
std::expected<std::optional<std::uint64_t>, std::string> optional_u64_field(const Json& object,
                                                                            const std::string& key);

}  // namespace tessarindle::platform::json
