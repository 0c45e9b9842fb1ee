/*
 * Reads environment variables through a seam of nested overrides before the process environment.
 */
#include "platform/system/env.hpp"

#include <cstdlib>

namespace tessarindle::platform::env {
namespace {
system::Seam<Values>& overrides() {
  static system::Seam<Values> seam;
  return seam;
}
}  // namespace

Override::Override(Values values) : system::Seam<Values>::Override(overrides(), std::move(values)) {}

std::optional<std::string> get(const std::string& name) {
  for (const auto* o = overrides().innermost(); o != nullptr; o = o->previous()) {
    // The innermost override holding the name wins, even with nullopt, which hides the real
    // variable as unset.
    if (auto it = o->value().find(name); it != o->value().end()) return it->second;
  }
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

std::string temp_dir() {
  auto tmp = get("TMPDIR");
  // An empty TMPDIR is treated as unset.
  if (tmp && !tmp->empty()) return *tmp;
  return "/tmp";
}

}  // namespace tessarindle::platform::env
