// The hosted authentication service's address and public API key: two
// settings fixed when the program is built. Neither is ever logged or shown.
#pragma once

#include <string>

#include "platform/system/seam.hpp"

namespace tessarindle::services::hosted_auth {

struct Settings {
  std::string base_url;  // https, no trailing slash
  std::string api_key;   // sent as the "apikey" header
};

const Settings& settings();

// While alive, settings() answers with the given values (tests).
class Override : public platform::system::Seam<Settings>::Override {
 public:
  explicit Override(Settings settings);
};

}  // namespace tessarindle::services::hosted_auth
