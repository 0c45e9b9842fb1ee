// The sign-in and renewal answer reader on any status and body: only a 2xx
// answer makes a session, and that session holds the answer's own fields
// with the expiry counted from the clock.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "answer_input.hpp"
#include "check.hpp"
#include "platform/json/strict.hpp"
#include "platform/system/clock.hpp"
#include "services/auth_service.hpp"

namespace {

namespace clock = tessarindle::platform::clock;
using tessarindle::fuzz::require;
using tessarindle::platform::json::Json;

constexpr std::int64_t kNow = 1'800'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const clock::Override fixed_clock{[] { return clock::TimePoint(std::chrono::seconds(kNow)); }};
  const auto answer = tessarindle::fuzz::answer_from_input(data, size);
  const auto session = tessarindle::services::auth_service::handle_auth_response(answer, "fuzz");
  if (!session) {
    require(!session.error().message().empty(), "a failure has a message for the user");
    return 0;
  }
  require(tessarindle::fuzz::is_success(answer.status), "only a 2xx answer signs in");
  const Json doc = Json::parse(answer.body);
  require(session->access_token == doc["access_token"].get<std::string>() &&
              session->refresh_token == doc["refresh_token"].get<std::string>() &&
              session->user_id == doc["user"]["id"].get<std::string>() &&
              session->email == doc["user"]["email"].get<std::string>(),
          "the session holds the answer's tokens and user");
  const auto expires_in = doc["expires_in"].get<std::int64_t>();
  require(session->expires_at == static_cast<std::int64_t>(static_cast<std::uint64_t>(kNow) +
                                                           static_cast<std::uint64_t>(expires_in)),
          "the session expires its lifetime after now");
  return 0;
}
