// The one mutable state the commands share, behind one mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/sign_outs_under_way.hpp"
#include "error.hpp"
#include "platform/http/client.hpp"
#include "services/auth_service.hpp"
#include "services/graph_service.hpp"

namespace tessarindle {

struct AppState {
  std::optional<services::auth_service::Session> session;
  std::optional<services::graph_service::GraphSummary> active_graph;
  std::vector<services::graph_service::GraphSummary> graph_list;
  std::vector<std::string> opened_files;
  std::shared_ptr<platform::http::Client> http_client;
  std::string api_base_url;
  // Moves on at every sign-out, and at every sign-in or restore that puts
  // its session in place (in the same step that drops the session before),
  // so that a copy of the session and the generation it was taken with
  // always belong together, and a renewal or restore that finishes later can
  // tell that the session it worked for is gone.
  std::uint64_t session_generation = 0;
  // Moves on at every sign-out only, so that a sign-in answered later can tell
  // that the user signed out meanwhile.
  std::uint64_t sign_outs = 0;
  // The sign-outs still telling the services; a sign-in waits for them.
  std::shared_ptr<commands::auth::SignOutsUnderWay> sign_outs_under_way =
      std::make_shared<commands::auth::SignOutsUnderWay>();

  // Reads TESSARINDLE_API_BASE_URL and makes the HTTP client; fails only
  // when the client cannot be made.
  static std::expected<AppState, std::string> create();
};

// The backend's https address used when the environment names none (a build setting).
std::string_view default_api_base_url();

// The base URL: the variable's value exactly as given when it is valid UTF-8
// (empty included), else the built-in default.
std::string api_base_url_from_environment();

// The mutex around AppState. A holder that ends abnormally (an exception
// leaving the locked section) breaks the lock for good: from then on every
// lock answers Internal "State lock failed" and leaves the state alone.
class SharedState {
 public:
  explicit SharedState(AppState state) : state_(std::move(state)) {}

  // Runs `f` on the state under the lock. Lock only to copy in or out: never
  // across a request, a wait, a file or secret access or an event.
  template <class F>
  auto lock(F&& f) -> Result<std::invoke_result_t<F&, AppState&>> {
    using R = std::invoke_result_t<F&, AppState&>;
    std::lock_guard guard(mutex_);
    if (broken_) return std::unexpected(lock_failed());
    try {
      if constexpr (std::is_void_v<R>) {
        f(state_);
        return {};
      } else {
        return f(state_);
      }
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

 private:
  static AppError lock_failed();

  std::mutex mutex_;
  bool broken_ = false;
  AppState state_;
};

}  // namespace tessarindle
