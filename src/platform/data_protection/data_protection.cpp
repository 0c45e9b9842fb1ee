/*
 * Seals and opens blocks in the header's format under the user's key. protect creates the key when
 * it is missing, but unprotect only loads it, so opening a block never writes a key file. Both
 * start libsodium first, which the key loaders need.
 */
#include "platform/data_protection/data_protection.hpp"

#include <sodium.h>

#include <algorithm>

#include "platform/data_protection/user_key.hpp"

namespace tessarindle::platform::data_protection {
namespace {

constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kMaxName = 255;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::unexpected<OpenError> unopened(std::string text) {
  return std::unexpected(OpenError{OpenError::Kind::Unopened, std::move(text)});
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> protect(std::string_view name, std::string_view plain) {
  if (sodium_init() < 0) return std::unexpected("libsodium could not start");
  if (name.size() > kMaxName) return std::unexpected("the name is too long to seal");
  if (plain.size() > crypto_aead_xchacha20poly1305_ietf_messagebytes_max()) {
    return std::unexpected("the data is too large to protect");
  }
  auto key = load_or_create_user_key();
  if (!key) return std::unexpected(key.error());
  // The associated data is the length byte plus the name. For the name "token" the header is 6
  // bytes, and the block is 24 + 6 + plain + 16 bytes.
  const std::size_t header = 1 + name.size();
  std::vector<std::uint8_t> block(kNonce + header + plain.size() + kTag);
  randombytes_buf(block.data(), kNonce);
  // This fits in one byte because names longer than kMaxName were refused above.
  block[kNonce] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), block.begin() + kNonce + 1);
  const unsigned char* associated = block.data() + kNonce;
  // The ciphertext and tag go right after the header, and the nonce at the block's start is the
  // public nonce.
  crypto_aead_xchacha20poly1305_ietf_encrypt(block.data() + kNonce + header, nullptr, bytes_of(plain), plain.size(),
                                             associated, header, nullptr, block.data(), key->bytes.data());
  return block;
}

std::expected<std::string, OpenError> unprotect(std::string_view name, std::span<const std::uint8_t> block) {
  if (sodium_init() < 0) return unopened("libsodium could not start");
  // This is the smallest block that can hold the length byte: a nonce, that byte and a tag, with
  // an empty name.
  if (block.size() < kNonce + 1 + kTag) return unopened("the block is too short");
  const std::size_t header = 1 + std::size_t{block[kNonce]};
  // The length byte is not yet authenticated, so the block is checked against the size it claims
  // before that size is used to slice it.
  if (block.size() < kNonce + header + kTag) return unopened("the block is too short");
  auto key = load_user_key();
  if (!key) return unopened(key.error());
  const auto sealed = block.subspan(kNonce + header);
  std::string plain(sealed.size() - kTag, '\0');
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), nullptr, nullptr,
                                                 sealed.data(), sealed.size(), block.data() + kNonce, header,
                                                 block.data(), key->bytes.data()) != 0) {
    return unopened("the block does not open with this user's key");
  }
  // This runs only after decryption succeeded, so the name is authenticated and a mismatch is
  // OtherName, not Unopened.
  const std::string_view sealed_for(reinterpret_cast<const char*>(block.data() + kNonce + 1), header - 1);
  if (sealed_for != name) {
    return std::unexpected(OpenError{OpenError::Kind::OtherName, "the file holds the secret " + std::string(sealed_for)});
  }
  return plain;
}

}  // namespace tessarindle::platform::data_protection
