// The signed-in session and the requests that make, renew and end it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "platform/http/client.hpp"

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

using ClientHandle = std::shared_ptr<platform::http::Client>;

// Turns one answer of a sign-in or renewal request into a session or an
// error for the user; `source` names the request in the log, which never
// shows the secrets that the request `carried` (its password or token).
Result<Session> handle_auth_response(const platform::http::Response& answer, std::string_view source,
                                     std::span<const std::string_view> carried = {});

// Signs in at the backend; only after its HTTP 404 at the hosted service.
Result<Session> auth_login(const ClientHandle& client, const std::string& base_url, const std::string& email,
                           const std::string& password);

// Exchanges a refresh token for a new session, with the same fallback.
Result<Session> auth_refresh(const ClientHandle& client, const std::string& base_url,
                             const std::string& refresh_token);

// Tells the backend, and after its HTTP 404 the hosted service, that the
// access token is no longer wanted. Every outcome is ignored.
void auth_logout(const ClientHandle& client, const std::string& base_url,
                 const std::optional<std::string>& access_token);

}  // namespace tessarindle::services::auth_service
