// Checks a Request before anything of it is handed to libcurl, so a request
// that cannot be sent as it stands fails with Cause::Request and sends nothing.
#pragma once

#include <expected>

#include "platform/http/client.hpp"

namespace tessarindle::platform::http {

std::expected<void, HttpError> check_request(const Request& request);

}  // namespace tessarindle::platform::http
