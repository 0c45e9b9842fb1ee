// Data protection for the current user: a block made here opens only with the
// same user's key, and only under the name it was sealed for. A block is
//   nonce (24) || name length (1) || name || XChaCha20-Poly1305 ciphertext
// with the name length and the name authenticated as associated data.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarindle::platform::data_protection {

// Why a block did not open.
struct OpenError {
  enum class Kind {
    Unopened,   // another user's key, no key, or a changed or cut block
    OtherName,  // a sound block of ours, sealed for another name
  };
  Kind kind;
  std::string text;

  bool operator==(const OpenError&) const = default;
};

// Seals `plain` for `name` (at most 255 bytes) under the user's key, made on
// first use, with a fresh nonce.
std::expected<std::vector<std::uint8_t>, std::string> protect(std::string_view name, std::string_view plain);

// Opens a block that protect made for `name` under the same key: the bytes as
// they were sealed.
std::expected<std::string, OpenError> unprotect(std::string_view name, std::span<const std::uint8_t> block);

}  // namespace tessarindle::platform::data_protection
