// Which HttpError cause a failed libcurl transfer stands for.
#pragma once

#include <curl/curl.h>

#include "platform/http/client.hpp"

namespace tessarindle::platform::http {

// What libcurl tells of a failed transfer.
struct CurlFailure {
  CURLcode code = CURLE_OK;
  // CURLINFO_HTTP_CONNECTCODE: the proxy's answer to CONNECT, 0 without one.
  long connect_code = 0;
  // CURLINFO_OS_ERRNO: the system's error behind the failure, 0 without one.
  long os_errno = 0;
};

HttpError::Cause cause_of(const CurlFailure& failure);

}  // namespace tessarindle::platform::http
