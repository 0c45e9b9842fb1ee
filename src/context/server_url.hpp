// The address of a server's root: "scheme://host:port/" and nothing else.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tessarindle::context {

struct ServerUrl {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;  // always "/"

  bool operator==(const ServerUrl&) const = default;
};

// Strict: a lower-case scheme (a letter, then letters, digits, "+", "-" or
// "."); a lower-case host name of dot-separated labels of letters, digits and
// inner hyphens; a port from 1 to 65535 without leading zeros; the path "/".
std::expected<ServerUrl, std::string> parse_server_url(std::string_view text);

}  // namespace tessarindle::context
