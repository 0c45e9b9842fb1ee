#include "platform/system/env.hpp"

#include <cstdlib>

namespace tessarindle::platform::env {
namespace {
const Override* current = nullptr;
}

Override::Override(Values values)
    : values_(std::move(values)), previous_(current) {
  current = this;
}

Override::~Override() { current = previous_; }

std::optional<std::string> get(const std::string& name) {
  for (const Override* o = current; o != nullptr; o = o->previous_) {
    if (auto it = o->values_.find(name); it != o->values_.end()) return it->second;
  }
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

std::string temp_dir() {
  auto tmp = get("TMPDIR");
  if (tmp && !tmp->empty()) return *tmp;
  return "/tmp";
}

}  // namespace tessarindle::platform::env
