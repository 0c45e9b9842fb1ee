// What sign-in, session restore, renewal and sign-out share: the copies they
// take out of the state before a request and the serialised writes of the
// session's secrets.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "services/auth_service.hpp"
#include "state.hpp"

namespace tessarindle::commands::auth {

// What a path copies out of the state before its request.
struct Copies {
  services::auth_service::ClientHandle client;
  std::string base_url;
  std::uint64_t generation = 0;
  std::uint64_t sign_outs = 0;
  std::shared_ptr<SignOutsUnderWay> sign_outs_under_way;
};

Copies copy_out(const AppState& s);

// The error of a caller whose session is gone.
AppError signed_out();

// Serialises the secret writes of sign-in, restore, renewal and sign-out, so
// that no interleaving brings back the secrets of a session that is gone.
std::mutex& secrets_lock();

// The secrets lock, held by a path that took the session generation before
// its request, with whether no sign-in or sign-out happened since. The path
// writes secrets and session only while it holds the guard, and only while
// the session is still current.
class SecretsGuard {
 public:
  static Result<SecretsGuard> take(SharedState& state, std::uint64_t generation);

  // The guard of a sign-in whose answer came, current unless a sign-out
  // happened since `copies` were taken. A current sign-in moves the session
  // generation on, to generation(), and drops the session held before with
  // the graph list and the active graph, in one step: it supersedes every
  // renewal and restore in flight, no copy of the old session is ever taken
  // with the new generation, and an earlier sign-in answered later still
  // wins over it.
  static Result<SecretsGuard> take_for_sign_in(SharedState& state, const Copies& copies);

  bool session_current() const { return session_current_; }
  std::uint64_t generation() const { return generation_; }

 private:
  SecretsGuard(std::unique_lock<std::mutex> held, bool session_current, std::uint64_t generation)
      : held_(std::move(held)), session_current_(session_current), generation_(generation) {}

  std::unique_lock<std::mutex> held_;
  bool session_current_;
  std::uint64_t generation_;
};

struct Save {
  std::string_view name;
  const std::string& value;
};

// Saves in order and stops at the first failure, which it returns.
Result<void> save_all(std::span<const Save> saves);

// Deletes in order and stops at the first failure, which it returns.
Result<void> delete_all(std::span<const std::string_view> names);

// Saves a renewed session's refresh token and e-mail address; a failure is
// logged and passed over.
void save_renewed(const services::auth_service::Session& renewed);

}  // namespace tessarindle::commands::auth
