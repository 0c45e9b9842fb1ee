// Sign-in, session restore, the saved e-mail address, sign-out and renewal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "platform/runtime/runtime.hpp"
#include "services/auth_service.hpp"
#include "state.hpp"

namespace tessarindle::commands::auth {

using services::auth_service::Session;

// The signed-in user as the page receives it.
struct SessionUser {
  std::string email;
  std::string user_id;

  bool operator==(const SessionUser&) const = default;
};

// {"email", "user_id"} in this order.
nlohmann::ordered_json to_json(const SessionUser& user);

// White_Space trimmed at both ends, then lower-cased with the full mapping.
std::string normalize_email(std::string_view typed);
// The text between the first "@" and the next "@" or the end; "unknown"
// without any "@".
std::string email_domain(std::string_view normalized);

Result<SessionUser> login(SharedState& state, const std::string& email, const std::string& password);

// Restores a session from the stored refresh token, else from the stored
// e-mail address and password; none when nothing could be restored.
Result<std::optional<SessionUser>> check_session(SharedState& state);

// Makes a restored session the current one unless the session generation
// moved on since `generation` was taken; writes the restore event.
Result<std::optional<SessionUser>> finish_session(Session session, SharedState& state, std::string_view event,
                                                  std::uint64_t generation);

Result<std::optional<std::string>> saved_email();

// Ends the session here and deletes the stored secrets, then tells the
// services in a task of its own on `runtime`; answers without waiting for them.
Result<void> logout(SharedState& state, platform::runtime::Runtime& runtime);

// A copy of the current session and the session generation it belongs to,
// so that a caller can tell later whether a sign-in or sign-out came since.
struct HeldSession {
  Session session;
  std::uint64_t generation = 0;
};

// A copy of the current session, renewed first unless more than 300 seconds
// remain before it expires.
Result<HeldSession> ensure_fresh_session(SharedState& state);

// Makes a renewed session current unless a sign-in or sign-out happened
// since `generation`; then the caller's session is gone ("Please sign in
// again."). Writes no secret.
Result<void> store_renewed_session(SharedState& state, const Session& renewed, std::uint64_t generation);

}  // namespace tessarindle::commands::auth
