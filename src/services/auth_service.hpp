// The signed-in session and the requests that make, renew and end it.
#pragma once

#include <cstdint>
#include <string>

namespace tessarindle::services::auth_service {

struct Session {
  std::string access_token;
  std::string refresh_token;
  std::string email;
  std::string user_id;
  // Seconds since 1970: the clock when the answer was decoded plus its lifetime.
  std::int64_t expires_at = 0;

  bool operator==(const Session&) const = default;
};

}  // namespace tessarindle::services::auth_service
