/*
 * Implements what the session paths share: taking copies out of the state, the signed-out error,
 * and the single process-wide secrets mutex with the guards that hold it. A guard takes the mutex
 * first and then consults the state under its lock. take only compares generations.
 * take_for_sign_in also clears the old session and moves the generation on when no sign-out came
 * since the copies.
 */
#include "commands/session_secrets.hpp"

#include <array>

#include "log.hpp"
#include "services/keychain.hpp"

namespace tessarindle::commands::auth {

namespace keychain = services::keychain;

Copies copy_out(const AppState& s) {
  return Copies{s.http_client, s.api_base_url, s.session_generation, s.sign_outs, s.sign_outs_under_way};
}

AppError signed_out() { return AppError::auth("Please sign in again.", true); }

std::mutex& secrets_lock() {
  static std::mutex m;
  return m;
}

Result<SecretsGuard> SecretsGuard::take(SharedState& state, std::uint64_t generation) {
  // The secrets mutex is taken before the state lock, and it stays held inside the returned guard.
  std::unique_lock held(secrets_lock());
  auto current = state.lock([&](AppState& s) { return s.session_generation == generation; });
  if (!current) return std::unexpected(current.error());
  return SecretsGuard(std::move(held), *current, generation);
}

Result<SecretsGuard> SecretsGuard::take_for_sign_in(SharedState& state, const Copies& copies) {
  std::unique_lock held(secrets_lock());
  auto taken = state.lock([&](AppState& s) {
    // A sign-out since the copies makes this sign-in not current; the state is left as it is and
    // its generation returned unchanged.
    if (s.sign_outs != copies.sign_outs) return std::pair(false, s.session_generation);
    s.session.reset();
    s.active_graph.reset();
    s.graph_list.clear();
    // Pre-increment hands the guard the new generation: from 7 the state and the guard both get 8.
    return std::pair(true, ++s.session_generation);
  });
  if (!taken) return std::unexpected(taken.error());
  return SecretsGuard(std::move(held), taken->first, taken->second);
}

Result<void> save_all(std::span<const Save> saves) {
  for (const Save& save : saves) {
    // Stops at the first failed save; earlier secrets stay saved and later ones are not tried.
    if (auto saved = keychain::save_secret(save.name, save.value); !saved) return saved;
  }
  return {};
}

Result<void> delete_all(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (auto deleted = keychain::delete_secret(name); !deleted) return deleted;
  }
  return {};
}

void save_renewed(const services::auth_service::Session& renewed) {
  // The refresh token is saved before the e-mail address, so a failure on the token skips the
  // address.
  const std::array saves{Save{keychain::kRefreshToken, renewed.refresh_token}, Save{keychain::kUserEmail, renewed.email}};
  if (auto saved = save_all(saves); !saved) {
    log::warn("failed to persist refreshed token", {{"error", saved.error().message()}});
  }
}

}  // namespace tessarindle::commands::auth
