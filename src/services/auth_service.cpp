/*
 * Sign-in, renewal and sign-out requests, each sent first to the backend and sent to the hosted
 * service only when the backend answers HTTP 404. auth_login and auth_refresh build a JSON body
 * and pass it to backend_then_hosted, which hands the answer it keeps to handle_auth_response.
 * handle_auth_response turns a 2xx answer into a Session and any other status into an AppError,
 * logging the body with the request's secret passed along to logged_body. auth_logout follows the
 * same order but drops every result.
 */
#include "services/auth_service.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "log.hpp"
#include "platform/json/strict.hpp"
#include "platform/system/clock.hpp"
#include "services/hosted_auth.hpp"
#include "services/logged_body.hpp"
#include "services/success_answer.hpp"

namespace tessarindle::services::auth_service {
namespace {

namespace http = platform::http;
namespace json = platform::json;

// Nobody waits for a sign-out's answer, so a hung server only keeps each of
// its requests open this long.
constexpr std::chrono::seconds kSignOutTimeLimit{30};

// The fields read_auth_answer requires of a successful answer. expires_in is a lifetime in
// seconds, which handle_auth_response adds to the clock.
struct AuthAnswer {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
  std::string user_id;
  std::string email;
};

// Checks the keys in order and returns the error of the first one that is missing or has the wrong
// type. The id and email come from the nested "user" object.
std::expected<AuthAnswer, std::string> read_auth_answer(const json::Json& doc) {
  if (!doc.is_object()) return std::unexpected("expected an object");
  auto access = json::string_field(doc, "access_token");
  if (!access) return std::unexpected(access.error());
  auto refresh = json::string_field(doc, "refresh_token");
  if (!refresh) return std::unexpected(refresh.error());
  auto expires = json::i64_field(doc, "expires_in");
  if (!expires) return std::unexpected(expires.error());
  auto user = doc.find("user");
  if (user == doc.end()) return std::unexpected("missing key \"user\"");
  if (!user->is_object()) return std::unexpected("key \"user\": expected an object");
  auto id = json::string_field(*user, "id");
  if (!id) return std::unexpected(id.error());
  auto email = json::string_field(*user, "email");
  if (!email) return std::unexpected(email.error());
  return AuthAnswer{std::move(*access), std::move(*refresh), *expires, std::move(*id), std::move(*email)};
}

// Two's-complement sum: an expiry too far out wraps instead of failing.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  // Adding as uint64_t avoids signed overflow. For example, now = 100 plus an expires_in of
  // INT64_MAX gives INT64_MIN + 99.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::string compact(const nlohmann::ordered_json& body) {
  // Indent -1 gives one line, false leaves non-ASCII text unescaped, and replace turns invalid
  // UTF-8 (for example in a password) into U+FFFD instead of throwing.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

http::Request post_json(std::string url, const nlohmann::ordered_json& body) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = http::json_body(compact(body));
  return request;
}

// Sends the backend request; after an HTTP 404 the same body to the hosted
// route. The answer that is handled carries its label.
Result<Session> backend_then_hosted(const ClientHandle& client, const std::string& base_url,
                                    std::string_view backend_route, std::string_view hosted_route,
                                    const nlohmann::ordered_json& body, std::string_view secret,
                                    std::string_view backend_label, std::string_view hosted_label) {
  // The secret travels with whichever answer is handled, so that handle_auth_response can keep it
  // out of the logged body.
  const std::string_view carried[] = {secret};
  http::Request backend = post_json(base_url + std::string(backend_route), body);
  backend.unread_status = 404;
  auto answer = client->send(backend);
  if (!answer) return std::unexpected(app_error_from_http_error(answer.error()));
  // A transport error returns at once, and any status other than 404 is handled as the backend's
  // final answer. Only a 404 goes on to the hosted service.
  if (answer->status != 404) return handle_auth_response(*answer, backend_label, carried);

  const auto& hosted = hosted_auth::settings();
  http::Request request = post_json(hosted.base_url + std::string(hosted_route), body);
  // The same body goes to the hosted base URL with the "apikey" header added and no bearer token.
  request.headers.push_back({"apikey", hosted.api_key});
  auto hosted_answer = client->send(request);
  if (!hosted_answer) return std::unexpected(app_error_from_http_error(hosted_answer.error()));
  return handle_auth_response(*hosted_answer, hosted_label, carried);
}

}  // namespace

Result<Session> handle_auth_response(const http::Response& answer, std::string_view source,
                                     std::span<const std::string_view> carried) {
  const long status = answer.status;
  log::info("auth_response", {{"source", source}, {"status", status}});

  // Any 2xx status is a success. A body that fails decoding returns the error from
  // success_answer::decode instead of a session.
  if (status >= 200 && status <= 299) {
    auto decoded = success_answer::decode(answer, read_auth_answer);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    // The clock is read after decoding, so expires_at counts from when the answer was handled.
    const std::int64_t now = platform::clock::unix_seconds();
    return Session{std::move(decoded->access_token), std::move(decoded->refresh_token), std::move(decoded->email),
                   std::move(decoded->user_id), wrapping_add(now, decoded->expires_in)};
  }

  // The body is logged only for failures, with the carried secrets passed to logged_body.
  const std::string logged = logged_body(answer.text(), carried);
  // Gateway statuses 502 to 504 are reported as a network error rather than an auth error.
  if (status == 502 || status == 503 || status == 504) {
    log::warn("auth_service_unavailable", {{"source", source}, {"status", status}, {"body", logged}});
    return std::unexpected(AppError::network("Tessarindle is temporarily unavailable. Try again in a few minutes."));
  }
  // Both 400 and 401 show the same credentials message, including for a renewal.
  if (status == 400 || status == 401) {
    log::warn("auth_rejected", {{"source", source}, {"status", status}, {"body", logged}});
    return std::unexpected(AppError::auth("Incorrect email or password.", true));
  }
  // Every other status ends here, for example 403 or 500.
  log::warn("auth_unexpected_response", {{"source", source}, {"status", status}, {"body", logged}});
  return std::unexpected(AppError::auth("Unable to sign in. Try again.", true));
}

// Only the password is passed as the secret to keep out of logs; the email is not.
Result<Session> auth_login(const ClientHandle& client, const std::string& base_url, const std::string& email,
                           const std::string& password) {
  nlohmann::ordered_json body;
  body["email"] = email;
  body["password"] = password;
  return backend_then_hosted(client, base_url, "/api/v1/auth/login", "/auth/v1/token?grant_type=password", body,
                             password, "backend_login", "supabase_login");
}

// For a renewal, the refresh token itself is the secret kept out of logs.
Result<Session> auth_refresh(const ClientHandle& client, const std::string& base_url,
                             const std::string& refresh_token) {
  nlohmann::ordered_json body;
  body["refresh_token"] = refresh_token;
  return backend_then_hosted(client, base_url, "/api/v1/auth/refresh", "/auth/v1/token?grant_type=refresh_token",
                             body, refresh_token, "backend_refresh", "supabase_refresh");
}

// Each request is limited to kSignOutTimeLimit. With no access token the backend is still called,
// with bearer_token left empty, but the hosted service is never called.
void auth_logout(const ClientHandle& client, const std::string& base_url,
                 const std::optional<std::string>& access_token) {
  http::Request backend;
  backend.time_limit = kSignOutTimeLimit;
  backend.method = "POST";
  backend.url = base_url + "/api/v1/auth/logout";
  backend.bearer_token = access_token;
  backend.unread_status = 404;
  auto answer = client->send(backend);
  // A transport error, any status other than 404, or a missing token stops here.
  if (!answer || answer->status != 404 || !access_token) return;

  const auto& hosted = hosted_auth::settings();
  http::Request request;
  request.time_limit = kSignOutTimeLimit;
  request.method = "POST";
  request.url = hosted.base_url + "/auth/v1/logout";
  // Set as headers of its own, not as the client's bearer token (which libcurl
  // writes before every other header), so that "apikey" comes first.
  request.headers = {{"apikey", hosted.api_key}, {"Authorization", "Bearer " + *access_token}};
  (void)client->send(request);
}

}  // namespace tessarindle::services::auth_service
