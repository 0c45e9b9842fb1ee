// The stored secrets: each in a file of its own, encrypted for the current
// user and bound to the secret's name (a file moved to another secret's name
// does not open). Every operation asks the credential store first; the one
// the program uses keeps nothing, so the files carry the secrets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tessarindle::services::keychain {

inline constexpr std::string_view kRefreshToken = "refresh_token";
inline constexpr std::string_view kUserEmail = "user_email";
inline constexpr std::string_view kUserPassword = "user_password";

struct SavedLogin {
  std::string email;
  std::string password;

  bool operator==(const SavedLogin&) const = default;
};

// The stored text, or nothing when the secret is not stored.
Result<std::optional<std::string>> read_secret(std::string_view name);

// Stores `value` in the credential store (a refusal is only logged) and then
// replaces the secret's file with it, encrypted.
Result<void> save_secret(std::string_view name, std::string_view value);

// Removes the secret from the store and its file; a secret that is not stored
// is no error.
Result<void> delete_secret(std::string_view name);

// The stored e-mail address and password, or nothing when either is missing
// (the password is not read when the address is missing).
Result<std::optional<SavedLogin>> read_saved_login();

// $APPDATA when it is an absolute path, else the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), then Tessarindle/credentials/
// <name>.bin; never the shared temporary folder. None when no such folder is
// known. Checks and creates nothing.
std::optional<std::filesystem::path> fallback_secret_path(std::string_view name);

// The text in the secret's file, or nothing when the file's metadata cannot
// be obtained.
Result<std::optional<std::string>> read_fallback_secret(std::string_view name);

}  // namespace tessarindle::services::keychain
