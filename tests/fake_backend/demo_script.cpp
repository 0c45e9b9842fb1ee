/*
 * Serves the demo's five API routes from one shared DemoService. script_demo wraps each handler so
 * that, once the answer is made, the observer gets the request, the answer and the user whose
 * bearer token it carried. Every id and token takes its number from one shared counter. Login and
 * refresh record each issued token against an e-mail, and user_of looks the bearer token up in
 * that record.
 */
#include "fake_backend/demo_script.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace tessarindle::test_support {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kDemoEmail = "demo@tessarindle.test";

// Only status and body are set, so the answer keeps Answer's default JSON content type and no
// extra headers.
Answer json_answer(int status, const Json& body) { return Answer{.status = status, .body = body.dump()}; }

// What the demo remembers between requests: a counter for the ids it hands
// out and the e-mail behind each token it issued. Each e-mail address is a
// user of its own.
class DemoService {
 public:
  Answer login(const RecordedRequest& request) {
    // With exceptions off, a body that is not JSON parses to a discarded value, not an object. The
    // is_object check then sends it to the default e-mail, as it does a missing or non-string
    // "email" such as {"email": 5}.
    const Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    const auto email = body.is_object() ? body.find("email") : body.end();
    return session_for(email != body.end() && email->is_string() ? email->get<std::string>() : kDemoEmail);
  }

  // A refresh token of this run keeps its user; any other one gets the demo user.
  Answer refresh(const RecordedRequest& request) {
    const Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    std::string email = kDemoEmail;
    if (body.is_object() && body.contains("refresh_token") && body["refresh_token"].is_string()) {
      std::lock_guard lock(mutex_);
      // The map holds access tokens as well as refresh tokens, so either kind sent here keeps its
      // user; an unknown token still gets a new session, for the default user.
      if (auto found = users_.find(body["refresh_token"].get<std::string>()); found != users_.end()) email = found->second;
    }
    return session_for(email);
  }

  // The e-mail of the user whose access token the request carries.
  std::string user_of(const RecordedRequest& request) {
    const auto authorization = request.header("Authorization");
    // The 7 characters of "Bearer " are checked here and cut off below, so only the token itself
    // is looked up.
    if (!authorization || !authorization->starts_with("Bearer ")) return "";
    std::lock_guard lock(mutex_);
    const auto found = users_.find(authorization->substr(7));
    return found == users_.end() ? "" : found->second;
  }

  Answer upload(const RecordedRequest& request) {
    if (request.files.empty()) return json_answer(400, {{"detail", "a multipart file is required"}});
    const FormFile& file = request.files.front();
    // The number comes from the same counter as the tokens. After one login has used 1, the first
    // upload gets "f-2" and "n-2".
    const std::string n = std::to_string(next_number());
    return json_answer(200, {{"file_id", "f-" + n},
                             {"original_name", file.filename},
                             {"size_bytes", file.content.size()},
                             {"node_key", "n-" + n}});
  }

 private:
  Answer session_for(const std::string& email) {
    // next_number takes the mutex itself, so it is called before the lock below. std::mutex is not
    // recursive, and calling it under that lock would deadlock. The first session gets
    // "demo-refresh-1" and "demo-access-1".
    const std::string n = std::to_string(next_number());
    const std::string refresh_token = "demo-refresh-" + n;
    const std::string access_token = "demo-access-" + n;
    {
      std::lock_guard lock(mutex_);
      users_[refresh_token] = email;
      users_[access_token] = email;
    }
    return json_answer(200, {{"access_token", access_token},
                             {"refresh_token", refresh_token},
                             {"expires_in", 3600},
                             {"user", {{"id", "u-" + email}, {"email", email}}}});
  }

  // Pre-increment makes 1 the first number handed out.
  std::uint64_t next_number() {
    std::lock_guard lock(mutex_);
    return ++counter_;
  }

  std::mutex mutex_;
  std::uint64_t counter_ = 0;
  std::map<std::string, std::string> users_;  // token -> e-mail
};

// The second graph is the default one.
const Json kGraphs = {{"items",
                       {{{"id", "g-work"}, {"name", "Work"}, {"is_default", false}, {"node_count", 12}},
                        {{"id", "g-main"}, {"name", "Main"}, {"is_default", true}, {"node_count", 3}}}}};

}  // namespace

void script_demo(FakeBackend& backend, AnswerObserver observe) {
  // Shared by every responder, so the service outlives this call, and its state lives as long as
  // the backend keeps the responders.
  auto service = std::make_shared<DemoService>();
  auto route = [&backend, observe, service](const char* method, const char* path,
                                            std::function<Answer(const RecordedRequest&)> respond) {
    // Each responder keeps its own copy of the observer, and the observer is called before the
    // answer goes back, on whichever server thread ran the request.
    backend.answer_with(method, path, [observe, service, respond = std::move(respond)](const RecordedRequest& request) {
      Answer answer = respond(request);
      observe(request, answer, service->user_of(request));
      return answer;
    });
  };
  route("POST", "/api/v1/auth/login", [service](const RecordedRequest& r) { return service->login(r); });
  route("POST", "/api/v1/auth/refresh", [service](const RecordedRequest& r) { return service->refresh(r); });
  route("POST", "/api/v1/auth/logout", [](const RecordedRequest&) { return json_answer(200, Json::object()); });
  route("GET", "/api/v1/graphs", [](const RecordedRequest&) { return json_answer(200, kGraphs); });
  route("POST", "/api/v1/files/upload", [service](const RecordedRequest& r) { return service->upload(r); });
}

}  // namespace tessarindle::test_support
