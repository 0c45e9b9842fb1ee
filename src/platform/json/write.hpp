// Helpers for writing records as JSON in declared key order.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace tessarindle::platform::json {

// The value, or JSON null when there is none.
template <class T>
nlohmann::ordered_json value_or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace tessarindle::platform::json
