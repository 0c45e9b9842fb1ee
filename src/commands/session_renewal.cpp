/*
 * Hands out a session with more than five minutes left, renewing it through the auth service when
 * it has less. The renewal request runs outside the state lock. The secrets guard then serialises
 * the keychain save and the state write with sign-in and sign-out. A renewal is stored only while
 * the session generation it was taken under is still current.
 */
#include <optional>

#include "commands/auth.hpp"
#include "commands/session_secrets.hpp"
#include "platform/system/clock.hpp"

namespace tessarindle::commands::auth {
namespace {

constexpr std::int64_t kRenewalMarginSeconds = 300;

// More than the margin left before `expires_at`? Compared exactly: an expiry
// near the bottom of the range lies in the past and must not wrap into the
// far future.
bool fresh_enough(std::int64_t now, std::int64_t expires_at) {
  // Example: now 1000 and expiry 1200 leave 200 seconds, not over 300, so it renews. An expiry at
  // or before now fails the first test, so the subtraction is never done for it.
  return now < expires_at && expires_at - now > kRenewalMarginSeconds;
}

}  // namespace

Result<void> store_renewed_session(SharedState& state, const Session& renewed, std::uint64_t generation) {
  auto stored = state.lock([&](AppState& s) {
    // A different generation means a sign-in or sign-out came since; nothing is written and the
    // caller gets the signed-out error.
    if (s.session_generation != generation) return false;
    s.session = renewed;
    return true;
  });
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(signed_out());
  return {};
}

Result<HeldSession> ensure_fresh_session(SharedState& state) {
  struct Held {
    std::optional<Session> session;
    Copies copies;
  };
  // Session and copies are read in one lock so the generation belongs to this very session.
  auto held = state.lock([](AppState& s) { return Held{s.session, copy_out(s)}; });
  if (!held) return std::unexpected(held.error());
  if (!held->session) return std::unexpected(signed_out());
  const std::uint64_t generation = held->copies.generation;

  const Session& session = *held->session;
  if (fresh_enough(platform::clock::unix_seconds(), session.expires_at)) return HeldSession{session, generation};

  auto renewed =
      services::auth_service::auth_refresh(held->copies.client, held->copies.base_url, session.refresh_token);
  if (!renewed) return std::unexpected(renewed.error());

  auto guard = SecretsGuard::take(state, generation);
  if (!guard) return std::unexpected(guard.error());
  // Checked under the guard after the request: a renewal superseded meanwhile is dropped, with the
  // keychain untouched.
  if (!guard->session_current()) return std::unexpected(signed_out());
  // Saved to the keychain before the state; a save failure is only logged, and the state write
  // still follows.
  save_renewed(*renewed);
  if (auto stored = store_renewed_session(state, *renewed, generation); !stored) {
    return std::unexpected(stored.error());
  }
  return HeldSession{std::move(*renewed), generation};
}

}  // namespace tessarindle::commands::auth
