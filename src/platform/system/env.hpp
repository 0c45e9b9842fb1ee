// Environment look-ups, replaceable in tests.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "platform/system/seam.hpp"

namespace tessarindle::platform::env {

// The variable's raw bytes, or nothing when it is not set.
std::optional<std::string> get(const std::string& name);

// The system's temporary folder: TMPDIR when set and not empty, else /tmp.
std::string temp_dir();

using Values = std::map<std::string, std::optional<std::string>>;

// While alive, look-ups of the names it holds answer from it (nullopt: unset);
// other names come from the overrides it hides, then from the process
// environment.
class Override : public system::Seam<Values>::Override {
 public:
  using Values = env::Values;
  explicit Override(Values values);
  Override(std::initializer_list<Values::value_type> values) : Override(Values(values)) {}
};

}  // namespace tessarindle::platform::env
