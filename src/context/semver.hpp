// Semantic versions as semver.org 2.0.0 defines them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tessarindle::context {

struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers after "-"; empty: none
  std::string build;        // dot-separated identifiers after "+"; empty: none

  bool operator==(const Semver&) const = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]": numbers without leading zeros that fit
// 64 bits; identifiers of ASCII letters, digits and "-", none empty; numeric
// pre-release identifiers without leading zeros.
std::expected<Semver, std::string> parse_semver(std::string_view text);

}  // namespace tessarindle::context
