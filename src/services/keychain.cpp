/*
 * Keeps named secrets in two places: an entry in the platform credential store, and one encrypted
 * file per secret under the user's data folder. Reads try the store first and turn to the file
 * when the store read fails or finds nothing. Saves write both, and a store refusal is only
 * logged. Deletes clear the store entry, then the file. Each call opens its own store entry and
 * releases it before the file is touched.
 */
#include "services/keychain.hpp"

#include <cstdint>
#include <memory>
#include <span>

#include "log.hpp"
#include "platform/credential_store/store.hpp"
#include "platform/data_protection/data_protection.hpp"
#include "platform/fs/file_io.hpp"
#include "platform/fs/private_file.hpp"
#include "platform/system/data_home.hpp"
#include "platform/system/env.hpp"
#include "platform/text/utf8.hpp"

namespace tessarindle::services::keychain {
namespace {

namespace fs = std::filesystem;
namespace files = platform::fs;
namespace store = platform::credential_store;
namespace protection = platform::data_protection;

// Every entry is opened under this build-defined service name, with the secret's name beside it.
constexpr std::string_view kService = TESSARINDLE_APP_IDENTIFIER;

AppError storage_failed(const std::string& store_error) {
  return AppError::internal("Credential storage failed: " + store_error);
}

// Every caller treats a failure to open as an error, so no operation reaches the file when the
// store cannot be opened.
Result<std::unique_ptr<store::Entry>> open_entry(std::string_view name) {
  auto entry = store::current().open(kService, name);
  if (!entry) return std::unexpected(storage_failed(entry.error()));
  return std::move(*entry);
}

}  // namespace

std::optional<fs::path> fallback_secret_path(std::string_view name) {
  std::optional<fs::path> base;
  // A relative or unset APPDATA is passed over: APPDATA="data" leads to the user data home
  // instead.
  if (auto appdata = platform::env::get("APPDATA"); appdata && fs::path(*appdata).is_absolute()) {
    base = *appdata;
  } else {
    base = platform::data_home::user_data_home();
  }
  if (!base) return std::nullopt;
  // The name goes into the file name unchanged, so "user_email" becomes
  // <base>/Tessarindle/credentials/user_email.bin.
  return *base / "Tessarindle" / "credentials" / (std::string(name) + ".bin");
}

namespace {

// Only saving fails this way; in the same case reading reports nothing stored and deleting
// succeeds.
AppError no_private_folder() {
  return AppError::internal("No folder for saved credentials: neither APPDATA, XDG_DATA_HOME nor HOME is an absolute path.");
}

}  // namespace

Result<std::optional<std::string>> read_fallback_secret(std::string_view name) {
  const auto located = fallback_secret_path(name);
  if (!located) return std::nullopt;
  const fs::path& path = *located;
  // A file whose status cannot be obtained counts as not stored, not as an error.
  if (!files::path_status(path)) return std::nullopt;
  auto block = files::read_whole_file(path);
  if (!block) return std::unexpected(app_error_from_io_error(block.error()));
  auto text =
      protection::unprotect(name, std::span(reinterpret_cast<const std::uint8_t*>(block->data()), block->size()));
  // Only an OtherName failure passes its own text on; every other decryption failure gets one
  // fixed message.
  if (!text && text.error().kind == protection::OpenError::Kind::OtherName) {
    return std::unexpected(AppError::internal("Saved credential was unreadable: " + text.error().text));
  }
  if (!text) return std::unexpected(AppError::internal("Windows could not decrypt saved credentials."));
  if (!platform::text::is_valid_utf8(*text)) {
    return std::unexpected(AppError::internal("Saved credential was unreadable: the text is not valid UTF-8"));
  }
  return std::move(*text);
}

Result<std::optional<std::string>> read_secret(std::string_view name) {
  {
    auto entry = open_entry(name);
    if (!entry) return std::unexpected(entry.error());
    auto stored = (*entry)->read();
    // A failed store read is only logged, and an empty read also falls through; either way the
    // file is consulted.
    if (!stored) {
      log::warn("credential_manager_read_failed", {{"account", name}, {"error", stored.error()}});
    } else if (*stored) {
      return std::move(*stored);
    }
  }
  return read_fallback_secret(name);
}

Result<void> save_secret(std::string_view name, std::string_view value) {
  {
    auto entry = open_entry(name);
    if (!entry) return std::unexpected(entry.error());
    if (auto written = (*entry)->write(value); written) {
      log::info("credential_manager_secret_saved", {{"account", name}});
    } else {
      log::warn("credential_manager_save_failed", {{"account", name}, {"error", written.error()}});
    }
  }
  // Encryption happens before the path is looked up, so its failure is reported even when no
  // folder is known.
  const auto block = protection::protect(name, value);
  if (!block) return std::unexpected(AppError::internal("Windows could not encrypt saved credentials."));
  const auto located = fallback_secret_path(name);
  if (!located) return std::unexpected(no_private_folder());
  const fs::path& path = *located;
  // Folders are created first because the path is only computed, never checked.
  if (auto folders = files::create_private_folders(path.parent_path()); !folders) {
    return std::unexpected(app_error_from_io_error(folders.error()));
  }
  if (auto written = files::replace_file(path, std::as_bytes(std::span(*block))); !written) {
    return std::unexpected(app_error_from_io_error(written.error()));
  }
  log::info("credential_secret_saved", {{"account", name}});
  return {};
}

Result<void> delete_secret(std::string_view name) {
  {
    auto entry = open_entry(name);
    if (!entry) return std::unexpected(entry.error());
    // A failed store removal ends the call before the file is tried.
    if (auto removed = (*entry)->remove(); !removed) return std::unexpected(storage_failed(removed.error()));
  }
  const auto located = fallback_secret_path(name);
  if (!located) return {};  // nowhere a file could have been saved
  if (auto removed = files::remove_file(*located); !removed) {
    return std::unexpected(app_error_from_io_error(removed.error()));
  }
  return {};
}

Result<std::optional<SavedLogin>> read_saved_login() {
  auto email = read_secret(kUserEmail);
  if (!email) return std::unexpected(email.error());
  if (!*email) return std::nullopt;
  auto password = read_secret(kUserPassword);
  if (!password) return std::unexpected(password.error());
  if (!*password) return std::nullopt;
  return SavedLogin{std::move(**email), std::move(**password)};
}

}  // namespace tessarindle::services::keychain
