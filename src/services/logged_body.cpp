#include "services/logged_body.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "platform/text/utf8.hpp"

namespace tessarindle::services {
namespace {

constexpr std::size_t kLoggedBodyChars = 300;
constexpr std::string_view kRedacted = "[redacted]";

// A text as it stands between the quotes of a JSON string that we write.
std::string json_escaped(std::string_view text) {
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string logged_body(std::string_view body, std::span<const std::string_view> secrets) {
  std::vector<std::string> forms;
  for (const std::string_view secret : secrets) {
    if (secret.empty()) continue;
    forms.emplace_back(secret);
    if (auto escaped = json_escaped(secret); escaped != secret) forms.push_back(std::move(escaped));
  }
  // Longest first, so that a secret holding another is taken out whole.
  std::ranges::sort(forms, std::ranges::greater{}, &std::string::size);

  // A character takes at most 4 bytes, so the kept characters lie in the
  // first 4 * 300 bytes of the redacted text: the rest is never looked at.
  std::string out;
  std::size_t at = 0;
  while (at < body.size() && out.size() < 4 * kLoggedBodyChars) {
    const std::string_view rest = body.substr(at);
    const auto found = std::ranges::find_if(forms, [&](const std::string& form) { return rest.starts_with(form); });
    if (found != forms.end()) {
      out += kRedacted;
      at += found->size();
    } else {
      out += body[at++];
    }
  }
  return std::string(platform::text::first_chars(out, kLoggedBodyChars));
}

}  // namespace tessarindle::services
