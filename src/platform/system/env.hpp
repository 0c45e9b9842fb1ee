// Environment look-ups, replaceable in tests.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace tessarindle::platform::env {

// The variable's raw bytes, or nothing when it is not set.
std::optional<std::string> get(const std::string& name);

// The system's temporary folder: TMPDIR when set and not empty, else /tmp.
std::string temp_dir();

// While alive, look-ups of the names it holds answer from it (nullopt: unset);
// other names still come from the process environment. Not thread-safe to
// create or destroy while other threads read the environment.
class Override {
 public:
  using Values = std::map<std::string, std::optional<std::string>>;
  explicit Override(Values values);
  Override(std::initializer_list<Values::value_type> values) : Override(Values(values)) {}
  ~Override();
  Override(const Override&) = delete;
  Override& operator=(const Override&) = delete;

 private:
  Values values_;
  const Override* previous_;
  friend std::optional<std::string> get(const std::string& name);
};

}  // namespace tessarindle::platform::env
