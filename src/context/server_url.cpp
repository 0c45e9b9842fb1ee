/*
 * Checks that a text names a server root and splits it into scheme, host and port, checked in that
 * order. The first failure stops with its own reason, which parse_server_url prefixes with the
 * whole input.
 */
#include "context/server_url.hpp"

#include <algorithm>
#include <charconv>
#include <ranges>

namespace tessarindle::context {
namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scheme(std::string_view text) {
  return !text.empty() && is_lower(text.front()) && std::ranges::all_of(text, [](char c) {
    return is_lower(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool is_label(std::string_view label) {
  return !label.empty() && label.front() != '-' && label.back() != '-' &&
         std::ranges::all_of(label, [](char c) { return is_lower(c) || is_digit(c) || c == '-'; });
}

bool is_host(std::string_view text) {
  // An empty label, as in "a..b", fails the whole host, and so does any upper-case letter, colon
  // or "@".
  return !text.empty() && std::ranges::all_of(std::views::split(text, '.'), [](auto label) {
    return is_label(std::string_view(label.begin(), label.end()));
  });
}

std::expected<std::uint16_t, std::string> port(std::string_view digits) {
  // A leading "0" is refused, which also rules out the port 0 itself.
  if (digits.empty() || !std::ranges::all_of(digits, is_digit) || digits.front() == '0') {
    return std::unexpected(std::string("the port is not a number from 1 to 65535"));
  }
  std::uint16_t value = 0;
  // Parsing into uint16_t makes from_chars refuse 65536 and above as out of range.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::unexpected(std::string("the port is not a number from 1 to 65535"));
  }
  return value;
}

std::expected<ServerUrl, std::string> parse(std::string_view text) {
  const auto separator = text.find("://");
  if (separator == std::string_view::npos) return std::unexpected(std::string("no \"://\""));
  const auto scheme = text.substr(0, separator);
  if (!is_scheme(scheme)) return std::unexpected(std::string("bad scheme"));

  const auto authority_and_path = text.substr(separator + 3);
  const auto slash = authority_and_path.find('/');
  if (slash == std::string_view::npos || authority_and_path.substr(slash) != "/") {
    return std::unexpected(std::string("the path is not \"/\""));
  }
  const auto authority = authority_and_path.substr(0, slash);
  // The last colon splits host from port; any colon left in the host then fails is_host.
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string("no port"));
  const auto host = authority.substr(0, colon);
  if (!is_host(host)) return std::unexpected(std::string("bad host"));
  const auto number = port(authority.substr(colon + 1));
  if (!number) return std::unexpected(number.error());
  // The stored path is the literal "/", the only path accepted.
  return ServerUrl{std::string(scheme), std::string(host), *number, "/"};
}

}  // namespace

std::expected<ServerUrl, std::string> parse_server_url(std::string_view text) {
  auto url = parse(text);
  if (!url) return std::unexpected("invalid server address \"" + std::string(text) + "\": " + url.error());
  return url;
}

}  // namespace tessarindle::context
