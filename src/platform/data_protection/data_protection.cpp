#include "platform/data_protection/data_protection.hpp"

#include <sodium.h>

#include "platform/data_protection/user_key.hpp"

namespace tessarindle::platform::data_protection {
namespace {

constexpr std::size_t kNonce = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMac = crypto_secretbox_MACBYTES;

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> protect(std::string_view plain) {
  if (sodium_init() < 0) return std::unexpected("libsodium could not start");
  if (plain.size() > crypto_secretbox_messagebytes_max() - kNonce) {
    return std::unexpected("the data is too large to protect");
  }
  auto key = load_or_create_user_key();
  if (!key) return std::unexpected(key.error());
  std::vector<std::uint8_t> block(kNonce + kMac + plain.size());
  randombytes_buf(block.data(), kNonce);
  crypto_secretbox_easy(block.data() + kNonce, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        block.data(), key->bytes.data());
  return block;
}

std::expected<std::string, std::string> unprotect(std::span<const std::uint8_t> block) {
  if (sodium_init() < 0) return std::unexpected("libsodium could not start");
  if (block.size() < kNonce + kMac) return std::unexpected("the block is too short");
  auto key = load_user_key();
  if (!key) return std::unexpected(key.error());
  std::string plain(block.size() - kNonce - kMac, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), block.data() + kNonce,
                                 block.size() - kNonce, block.data(), key->bytes.data()) != 0) {
    return std::unexpected("the block does not open with this user's key");
  }
  return plain;
}

}  // namespace tessarindle::platform::data_protection
