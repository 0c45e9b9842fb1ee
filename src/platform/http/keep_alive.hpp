// Every connection the client makes is given up once its peer has gone
// without a word (a laptop that changed network or woke from sleep, a router
// that dropped its mapping), whatever its request is doing:
// - idle or waiting for an answer: once the connection has carried nothing
//   for kKeepAliveIdle it is probed every kKeepAliveInterval, and it is
//   given up when kUserTimeout has passed since the peer was last heard
//   from (TCP_USER_TIMEOUT takes the place of a count of probes);
// - sending: when data sent has waited kUserTimeout for its acknowledgement
//   (no probe is sent while sent data waits for one), or when the peer has
//   kept its receive window shut that long.
// Either way its request fails as a time-out. A peer that acknowledges what
// it is sent, reads some of it at least once in kUserTimeout and answers the
// probes is waited for however slowly it reads or answers: of the program's
// requests only the sign-out's have a time limit.
#pragma once

#include <chrono>

#include <curl/curl.h>

namespace tessarindle::platform::http {

inline constexpr std::chrono::seconds kKeepAliveIdle{30};
inline constexpr std::chrono::seconds kKeepAliveInterval{10};
inline constexpr std::chrono::milliseconds kUserTimeout{60'000};

// A CURLOPT_SOCKOPTFUNCTION that sets keep-alive and TCP_USER_TIMEOUT with
// the values above. A setting the system refuses leaves the connection as it
// is, as libcurl's own keep-alive option does: the request is still sent.
int watch_for_dead_peer(void* unused, curl_socket_t socket, curlsocktype purpose);

}  // namespace tessarindle::platform::http
