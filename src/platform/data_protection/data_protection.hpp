// Data protection for the current user: a block made here opens only with the
// same user's key. A block is nonce || XSalsa20-Poly1305 ciphertext.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarindle::platform::data_protection {

// Seals `plain` under the user's key (made on first use) with a fresh nonce.
std::expected<std::vector<std::uint8_t>, std::string> protect(std::string_view plain);

// Opens a block made by protect under the same key; the bytes as they were
// sealed. A block made under another key, or changed in any way, fails.
std::expected<std::string, std::string> unprotect(std::span<const std::uint8_t> block);

}  // namespace tessarindle::platform::data_protection
