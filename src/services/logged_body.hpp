// What the log keeps of the answer to a failed request: its first characters,
// with the secrets that the request carried taken out first.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tessarindle::services {

// The first 300 characters of `body` after every occurrence of each of
// `secrets`, as sent or as written inside a JSON string, is replaced by
// "[redacted]". Empty secrets are passed over.
std::string logged_body(std::string_view body, std::span<const std::string_view> secrets);

}  // namespace tessarindle::services
