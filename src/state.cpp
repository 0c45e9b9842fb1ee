/*
 * Builds the initial app state: the API base URL from the environment or the build default, plus
 * the shared HTTP client. Also supplies the fixed error for a broken lock.
 */
#include "state.hpp"

#include "platform/system/env.hpp"
#include "platform/text/utf8.hpp"

namespace tessarindle {

std::string_view default_api_base_url() { return TESSARINDLE_DEFAULT_API_BASE_URL; }

std::string api_base_url_from_environment() {
  auto value = platform::env::get("TESSARINDLE_API_BASE_URL");
  // An unset or non-UTF-8 variable falls back to the default; an empty one is kept.
  if (value && platform::text::is_valid_utf8(*value)) return *value;
  return std::string(default_api_base_url());
}

std::expected<AppState, std::string> AppState::create() {
  AppState state;
  state.api_base_url = api_base_url_from_environment();
  auto client = platform::http::Client::create();
  if (!client) return std::unexpected(client.error());
  state.http_client = std::move(*client);
  return state;
}

AppError SharedState::lock_failed() { return AppError::internal("State lock failed"); }

}  // namespace tessarindle
