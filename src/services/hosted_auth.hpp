// The hosted authentication service's address and public API key: two
// settings fixed when the program is built. Neither is ever logged or shown.
#pragma once

#include <string>

namespace tessarindle::services::hosted_auth {

struct Settings {
  std::string base_url;  // https, no trailing slash
  std::string api_key;   // sent as the "apikey" header
};

const Settings& settings();

// While alive, settings() answers with the given values (tests).
class Override {
 public:
  explicit Override(Settings settings);
  ~Override();
  Override(const Override&) = delete;
  Override& operator=(const Override&) = delete;

 private:
  const Settings* previous_;
  Settings settings_;
};

}  // namespace tessarindle::services::hosted_auth
