// Loopback helpers for network tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessarindle::test_support {

// A socket bound to 127.0.0.1 on a port of its own; -1 in `fd` when none
// could be made. Listening is the user's.
struct LoopbackSocket {
  int fd = -1;
  int port = -1;

  LoopbackSocket() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close();
      return;
    }
    port = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { close(); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A 127.0.0.1 port on which nothing listens: bound once, then let go.
inline int closed_loopback_port() {
  LoopbackSocket socket;
  return socket.port;
}

}  // namespace tessarindle::test_support
