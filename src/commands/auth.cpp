#include "commands/auth.hpp"

#include <array>
#include <mutex>

#include "log.hpp"
#include "platform/system/clock.hpp"
#include "platform/text/unicode.hpp"
#include "services/keychain.hpp"

namespace tessarindle::commands::auth {
namespace {

namespace keychain = services::keychain;
using services::auth_service::ClientHandle;

constexpr std::int64_t kRenewalMarginSeconds = 300;
using keychain::kRefreshToken;
using keychain::kUserEmail;
using keychain::kUserPassword;

// Serialises the secret writes of sign-in, restore, renewal and sign-out, so
// that no interleaving brings back the secrets of a session that is gone.
std::mutex& secrets_lock() {
  static std::mutex m;
  return m;
}

struct Copies {
  ClientHandle client;
  std::string base_url;
  std::uint64_t generation = 0;
};

Copies copy_out(const AppState& s) { return Copies{s.http_client, s.api_base_url, s.session_generation}; }

// True while no sign-in or sign-out happened since `generation` was taken.
Result<bool> still_current(SharedState& state, std::uint64_t generation) {
  return state.lock([&](AppState& s) { return s.session_generation == generation; });
}

struct Save {
  std::string_view name;
  const std::string& value;
};

// Saves in order and stops at the first failure, which it returns.
template <std::size_t N>
Result<void> save_all(const std::array<Save, N>& saves) {
  for (const Save& save : saves) {
    if (auto saved = keychain::save_secret(save.name, save.value); !saved) return saved;
  }
  return {};
}

template <std::size_t N>
Result<void> delete_all(const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    if (auto deleted = keychain::delete_secret(name); !deleted) return deleted;
  }
  return {};
}

SessionUser user_of(const Session& session) { return SessionUser{session.email, session.user_id}; }

AppError signed_out() { return AppError::auth("Please sign in again.", true); }

// More than the margin left before `expires_at`? Compared exactly: an expiry
// near the bottom of the range lies in the past and must not wrap into the
// far future.
bool fresh_enough(std::int64_t now, std::int64_t expires_at) {
  return now < expires_at && expires_at - now > kRenewalMarginSeconds;
}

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

  // A sign-in supersedes every renewal, restore or older sign-in in flight.
  auto copies = state.lock([](AppState& s) {
    ++s.session_generation;
    return copy_out(s);
  });
  if (!copies) return std::unexpected(copies.error());

  auto session = services::auth_service::auth_login(copies->client, copies->base_url, normalized, password);
  if (!session) {
    log::warn("login_failed", {{"message", session.error().message()}});
    return std::unexpected(session.error());
  }

  std::lock_guard secrets(secrets_lock());
  auto current = still_current(state, copies->generation);
  if (!current) return std::unexpected(current.error());
  if (!*current) return std::unexpected(signed_out());

  const std::array saves{Save{kRefreshToken, session->refresh_token}, Save{kUserEmail, session->email},
                         Save{kUserPassword, password}};
  if (auto saved = save_all(saves); !saved) {
    log::warn("failed_to_persist_login", {{"error", saved.error().message()}});
  }

  SessionUser user = user_of(*session);
  auto stored = state.lock([&](AppState& s) {
    if (s.session_generation != copies->generation) return false;
    s.session = std::move(*session);
    s.active_graph.reset();
    s.graph_list.clear();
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
  auto stored = state.lock([&](AppState& s) {
    if (s.session_generation != generation) return false;
    s.session = std::move(session);
    log::info("", {{"event", event}});
    return true;
  });
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<SessionUser>();
  return std::optional(std::move(user));
}

Result<std::optional<SessionUser>> check_session(SharedState& state) {
  using Restored = std::optional<SessionUser>;
  auto copies = state.lock([](AppState& s) { return copy_out(s); });
  if (!copies) return std::unexpected(copies.error());

  auto refresh_token = keychain::read_secret(kRefreshToken);
  if (!refresh_token) return std::unexpected(refresh_token.error());

  if (*refresh_token) {
    auto renewed = services::auth_service::auth_refresh(copies->client, copies->base_url, **refresh_token);
    std::lock_guard secrets(secrets_lock());
    auto current = still_current(state, copies->generation);
    if (!current) return std::unexpected(current.error());
    if (!*current) return Restored();
    if (renewed) {
      const std::array saves{Save{kRefreshToken, renewed->refresh_token}, Save{kUserEmail, renewed->email}};
      if (auto saved = save_all(saves); !saved) {
        log::warn("failed to persist refreshed token", {{"error", saved.error().message()}});
      }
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
  std::lock_guard secrets(secrets_lock());
  auto current = still_current(state, copies->generation);
  if (!current) return std::unexpected(current.error());
  if (!*current) return Restored();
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

Result<void> logout(SharedState& state) {
  struct Taken {
    std::optional<std::string> access_token;
    Copies copies;
  };
  auto taken = state.lock([](AppState& s) {
    Taken t;
    if (s.session) t.access_token = s.session->access_token;
    s.session.reset();
    s.active_graph.reset();
    s.graph_list.clear();
    ++s.session_generation;
    t.copies = copy_out(s);
    return t;
  });
  if (!taken) return std::unexpected(taken.error());

  services::auth_service::auth_logout(taken->copies.client, taken->copies.base_url, taken->access_token);

  std::lock_guard secrets(secrets_lock());
  return delete_all(std::array{kRefreshToken, kUserEmail, kUserPassword});
}

Result<void> store_renewed_session(SharedState& state, const Session& renewed, std::uint64_t generation) {
  auto stored = state.lock([&](AppState& s) {
    if (s.session_generation != generation) return false;
    s.session = renewed;
    return true;
  });
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(signed_out());
  return {};
}

Result<HeldSession> ensure_fresh_held_session(SharedState& state) {
  struct Held {
    std::optional<Session> session;
    Copies copies;
  };
  auto held = state.lock([](AppState& s) { return Held{s.session, copy_out(s)}; });
  if (!held) return std::unexpected(held.error());
  if (!held->session) return std::unexpected(signed_out());
  const std::uint64_t generation = held->copies.generation;

  const Session& session = *held->session;
  if (fresh_enough(platform::clock::unix_seconds(), session.expires_at)) return HeldSession{session, generation};

  auto renewed =
      services::auth_service::auth_refresh(held->copies.client, held->copies.base_url, session.refresh_token);
  if (!renewed) return std::unexpected(renewed.error());

  std::lock_guard secrets(secrets_lock());
  auto current = still_current(state, generation);
  if (!current) return std::unexpected(current.error());
  if (!*current) return std::unexpected(signed_out());
  const std::array saves{Save{kRefreshToken, renewed->refresh_token}, Save{kUserEmail, renewed->email}};
  if (auto saved = save_all(saves); !saved) {
    log::warn("failed to persist refreshed token", {{"error", saved.error().message()}});
  }
  if (auto stored = store_renewed_session(state, *renewed, generation); !stored) {
    return std::unexpected(stored.error());
  }
  return HeldSession{std::move(*renewed), generation};
}

Result<Session> ensure_fresh_session(SharedState& state) {
  auto held = ensure_fresh_held_session(state);
  if (!held) return std::unexpected(held.error());
  return std::move(held->session);
}

}  // namespace tessarindle::commands::auth
