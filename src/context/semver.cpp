/*
 * Parses semantic version strings. It cuts the build metadata off at the first "+", then the
 * pre-release at the first "-" of what remains, and reads the rest as three dot-separated numbers.
 * Each failing check returns its own message, which parse_semver prefixes with the whole input.
 */
#include "context/semver.hpp"

#include <algorithm>
#include <charconv>
#include <ranges>

namespace tessarindle::context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_digit);
}

// A lone "0" is allowed, but "00" and "07" are not.
bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits.front() == '0'; }

std::expected<std::uint64_t, std::string> number(std::string_view digits, std::string_view part) {
  if (!all_digits(digits)) return std::unexpected(std::string(part) + " is not a number");
  if (has_leading_zero(digits)) return std::unexpected(std::string(part) + " has a leading zero");
  std::uint64_t value = 0;
  // from_chars reports a value over 2^64 - 1 as out of range, so "18446744073709551616" fails as
  // too large.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::unexpected(std::string(part) + " is too large");
  }
  return value;
}

std::expected<void, std::string> check_identifiers(std::string_view list, std::string_view part,
                                                   bool numbers_strict) {
  if (list.empty()) return std::unexpected(std::string(part) + " is empty");
  for (const auto item : std::views::split(list, '.')) {
    const std::string_view identifier(item.begin(), item.end());
    // "1.2.3-a..b" yields an empty identifier between the two dots and fails here.
    if (identifier.empty()) return std::unexpected(std::string(part) + " has an empty identifier");
    if (!std::ranges::all_of(identifier, is_identifier_char)) {
      return std::unexpected(std::string(part) + " has a character other than letters, digits and '-'");
    }
    // Leading zeros are checked only in all-digit identifiers and only for the pre-release: "0a"
    // passes, and build metadata may hold "007".
    if (numbers_strict && all_digits(identifier) && has_leading_zero(identifier)) {
      return std::unexpected(std::string(part) + " has a number with a leading zero");
    }
  }
  return {};
}

std::expected<Semver, std::string> parse(std::string_view text) {
  Semver version;
  // Cutting at "+" first keeps hyphens in the build metadata out of the pre-release search:
  // "1.0.0-rc-1+x-y" gives build "x-y", then pre-release "rc-1".
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    text = text.substr(0, plus);
    if (auto ok = check_identifiers(version.build, "build metadata", false); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (const auto minus = text.find('-'); minus != std::string_view::npos) {
    version.pre_release = text.substr(minus + 1);
    text = text.substr(0, minus);
    if (auto ok = check_identifiers(version.pre_release, "pre-release", true); !ok) {
      return std::unexpected(ok.error());
    }
  }

  const auto first_dot = text.find('.');
  const auto second_dot = first_dot == std::string_view::npos ? first_dot : text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) {
    return std::unexpected(std::string("expected MAJOR.MINOR.PATCH"));
  }
  const auto major = number(text.substr(0, first_dot), "major");
  if (!major) return std::unexpected(major.error());
  const auto minor = number(text.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  const auto patch = number(text.substr(second_dot + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace

std::expected<Semver, std::string> parse_semver(std::string_view text) {
  auto version = parse(text);
  if (!version) return std::unexpected("invalid version \"" + std::string(text) + "\": " + version.error());
  return version;
}

}  // namespace tessarindle::context
