// Which HttpError cause a libcurl result code stands for.
#pragma once

#include <curl/curl.h>

#include "platform/http/client.hpp"

namespace tessarindle::platform::http {

HttpError::Cause cause_of(CURLcode code);

}  // namespace tessarindle::platform::http
