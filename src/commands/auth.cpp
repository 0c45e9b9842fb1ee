#include "commands/auth.hpp"

#include <array>
#include <mutex>

#include "commands/session_secrets.hpp"
#include "log.hpp"
#include "platform/text/unicode.hpp"
#include "services/keychain.hpp"

namespace tessarindle::commands::auth {
namespace {

namespace keychain = services::keychain;

using keychain::kRefreshToken;
using keychain::kUserEmail;
using keychain::kUserPassword;

SessionUser user_of(const Session& session) { return SessionUser{session.email, session.user_id}; }

}  // namespace

nlohmann::ordered_json to_json(const SessionUser& user) {
  nlohmann::ordered_json j;
  j["email"] = user.email;
  j["user_id"] = user.user_id;
  return j;
}

std::string normalize_email(std::string_view typed) {
  return platform::text::to_lower(platform::text::trim_white_space(typed));
}

std::string email_domain(std::string_view normalized) {
  const auto at = normalized.find('@');
  if (at == std::string_view::npos) return "unknown";
  const auto rest = normalized.substr(at + 1);
  return std::string(rest.substr(0, rest.find('@')));
}

Result<SessionUser> login(SharedState& state, const std::string& email, const std::string& password) {
  const std::string normalized = normalize_email(email);
  if (normalized.empty() || password.empty()) {
    return std::unexpected(AppError::auth("Enter your email and password.", true));
  }
  log::info("login_started", {{"email_domain", email_domain(normalized)}});

  auto copies = state.lock([](AppState& s) { return copy_out(s); });
  if (!copies) return std::unexpected(copies.error());
  // A sign-out still telling the services goes first: the hosted service's
  // sign-out ends every session of its user, this one too if it came after.
  copies->sign_outs_under_way->wait_until_none();

  auto session = services::auth_service::auth_login(copies->client, copies->base_url, normalized, password);
  if (!session) {
    log::warn("login_failed", {{"message", session.error().message()}});
    return std::unexpected(session.error());
  }

  auto guard = SecretsGuard::take_for_sign_in(state, *copies);
  if (!guard) return std::unexpected(guard.error());
  if (!guard->session_current()) return std::unexpected(signed_out());

  const std::array saves{Save{kRefreshToken, session->refresh_token}, Save{kUserEmail, session->email},
                         Save{kUserPassword, password}};
  if (auto saved = save_all(saves); !saved) {
    log::warn("failed_to_persist_login", {{"error", saved.error().message()}});
  }

  SessionUser user = user_of(*session);
  auto stored = state.lock([&](AppState& s) {
    if (s.session_generation != guard->generation()) return false;
    s.session = std::move(*session);
    return true;
  });
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(signed_out());
  log::info("login_completed");
  return user;
}

Result<std::optional<SessionUser>> finish_session(Session session, SharedState& state, std::string_view event,
                                                  std::uint64_t generation) {
  SessionUser user = user_of(session);
  // The restored session replaces whatever is held under a generation of its
  // own, so that no copy of the session it replaces passes for it.
  auto stored = state.lock([&](AppState& s) {
    if (s.session_generation != generation) return false;
    s.session = std::move(session);
    ++s.session_generation;
    return true;
  });
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<SessionUser>();
  log::info("", {{"event", event}});
  return std::optional(std::move(user));
}

Result<std::optional<SessionUser>> check_session(SharedState& state) {
  using Restored = std::optional<SessionUser>;
  // The generation and the stored token are taken together, under the
  // secrets lock: a sign-out either comes before both (nothing is stored) or
  // after both (the generation moves and the restore's answer is dropped).
  std::unique_lock secrets(secrets_lock());
  auto copies = state.lock([](AppState& s) { return copy_out(s); });
  if (!copies) return std::unexpected(copies.error());
  auto refresh_token = keychain::read_secret(kRefreshToken);
  secrets.unlock();
  if (!refresh_token) return std::unexpected(refresh_token.error());

  if (*refresh_token) {
    auto renewed = services::auth_service::auth_refresh(copies->client, copies->base_url, **refresh_token);
    auto guard = SecretsGuard::take(state, copies->generation);
    if (!guard) return std::unexpected(guard.error());
    if (!guard->session_current()) return Restored();
    if (renewed) {
      save_renewed(*renewed);
      return finish_session(std::move(*renewed), state, "session_restored", copies->generation);
    }
    log::warn("session_refresh_failed_trying_saved_login", {{"message", renewed.error().message()}});
    if (auto deleted = keychain::delete_secret(kRefreshToken); !deleted) return std::unexpected(deleted.error());
  }

  auto saved_login = keychain::read_saved_login();
  if (!saved_login) return std::unexpected(saved_login.error());
  if (!*saved_login) return Restored();

  auto signed_in = services::auth_service::auth_login(copies->client, copies->base_url, (*saved_login)->email,
                                                       (*saved_login)->password);
  auto guard = SecretsGuard::take(state, copies->generation);
  if (!guard) return std::unexpected(guard.error());
  if (!guard->session_current()) return Restored();
  if (!signed_in) {
    log::warn("saved_login_failed", {{"message", signed_in.error().message()}});
    if (auto deleted = delete_all(std::array{kRefreshToken, kUserEmail, kUserPassword}); !deleted) {
      return std::unexpected(deleted.error());
    }
    return Restored();
  }
  const std::array saves{Save{kRefreshToken, signed_in->refresh_token}, Save{kUserEmail, signed_in->email},
                         Save{kUserPassword, (*saved_login)->password}};
  if (auto saved = save_all(saves); !saved) return std::unexpected(saved.error());
  return finish_session(std::move(*signed_in), state, "session_restored_with_saved_login", copies->generation);
}

Result<std::optional<std::string>> saved_email() { return keychain::read_secret(kUserEmail); }

Result<void> logout(SharedState& state, platform::runtime::Runtime& runtime) {
  struct Taken {
    std::optional<std::string> access_token;
    Copies copies;
    std::optional<SignOutsUnderWay::Mark> under_way;
  };
  // One step under the secrets lock: once the generation has moved, no
  // restore, renewal or sign-in can take it as its own while the secrets are
  // still there, nor store any after they are gone.
  std::unique_lock secrets(secrets_lock());
  // A sign-in that copies the state after this step finds the sign-out under
  // way and waits for the services' answer, when it carries a session's
  // token: one without a token ends no session, so nothing waits for it.
  auto taken = state.lock([](AppState& s) {
    std::optional<std::string> access_token;
    std::optional<SignOutsUnderWay::Mark> under_way;
    if (s.session) {
      access_token = s.session->access_token;
      under_way.emplace(s.sign_outs_under_way);
    }
    s.session.reset();
    s.active_graph.reset();
    s.graph_list.clear();
    ++s.session_generation;
    ++s.sign_outs;
    return Taken{std::move(access_token), copy_out(s), std::move(under_way)};
  });
  if (!taken) return std::unexpected(taken.error());
  auto deleted = delete_all(std::array{kRefreshToken, kUserEmail, kUserPassword});
  secrets.unlock();

  // The services hear of it afterwards; nothing here waits for their answer.
  runtime.spawn([copies = std::move(taken->copies), token = std::move(taken->access_token),
                 under_way = std::move(taken->under_way)] {
    services::auth_service::auth_logout(copies.client, copies.base_url, token);
  });
  return deleted;
}

}  // namespace tessarindle::commands::auth
