// The current user's data-protection key: 32 random bytes in a file of the
// user's private data folder, made on first use.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>

namespace tessarindle::platform::data_protection {

// The key bytes; wiped when dropped.
struct UserKey {
  UserKey() = default;
  UserKey(const UserKey&) = default;
  UserKey& operator=(const UserKey&) = default;
  ~UserKey();

  std::array<unsigned char, 32> bytes{};
};

// <data folder>/Tessarindle/data-protection.key, where the data folder is
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. Fails
// when neither gives an absolute path.
std::expected<std::filesystem::path, std::string> user_key_path();

// The key from its file. A file of the wrong size, a symbolic link, anything
// but a regular file, or a file that another user owns or may open is refused.
// No file is an error too.
std::expected<UserKey, std::string> load_user_key();

// As load_user_key, but when there is no file yet one is made first (folders
// 0700, file 0600, written whole before it appears). Callers racing to make it
// all end up with the one key that won. libsodium must have been started.
std::expected<UserKey, std::string> load_or_create_user_key();

}  // namespace tessarindle::platform::data_protection
