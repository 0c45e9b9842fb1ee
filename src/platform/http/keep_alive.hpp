// TCP keep-alive on every connection the client makes, so that a peer gone
// without a word (a laptop that changed network or woke from sleep, a router
// that dropped its mapping) does not hold a request open for ever. Once a
// connection has carried nothing for kKeepAliveIdle it is probed every
// kKeepAliveInterval; after kKeepAliveProbes unanswered probes the system
// gives it up and the request fails as a time-out. A peer that answers the
// probes is waited for however slow its answer: no request has a time-out of
// its own.
#pragma once

#include <chrono>

#include <curl/curl.h>

namespace tessarindle::platform::http {

inline constexpr std::chrono::seconds kKeepAliveIdle{30};
inline constexpr std::chrono::seconds kKeepAliveInterval{10};
inline constexpr int kKeepAliveProbes = 3;

// A CURLOPT_SOCKOPTFUNCTION that turns keep-alive on with the values above.
// A setting the system refuses leaves the connection as it is, as libcurl's
// own keep-alive option does: the request is still sent.
int enable_keep_alive(void* unused, curl_socket_t socket, curlsocktype purpose);

}  // namespace tessarindle::platform::http
