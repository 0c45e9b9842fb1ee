/*
 * Turns on TCP keep-alive and a user time-out for each socket libcurl hands over, using the
 * header's constants, so that a peer gone silent ends its connection.
 */
#include "platform/http/keep_alive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tessarindle::platform::http {

namespace {

// setsockopt failures are ignored, so an option the system refuses leaves that setting at its
// default.
template <class Value>
void set_option(curl_socket_t socket, int level, int name, Value value) {
  (void)::setsockopt(socket, level, name, &value, sizeof(value));
}

}  // namespace

int watch_for_dead_peer(void*, curl_socket_t socket, curlsocktype) {
  set_option(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
  set_option(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepAliveIdle.count()));
  set_option(socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepAliveInterval.count()));
  set_option(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<unsigned int>(kUserTimeout.count()));
  // CURL_SOCKOPT_OK tells libcurl to go on and connect the socket.
  return CURL_SOCKOPT_OK;
}

}  // namespace tessarindle::platform::http
