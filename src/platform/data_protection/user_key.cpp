/*
 * Finds, checks, loads and creates the user's key file. Loading opens the file without following a
 * final link, then checks type, owner, mode and size on the opened descriptor before reading, so
 * the checks and the read concern the same file. Creation makes the folders, generates a key and
 * places it with create_file_if_missing. The caller then reads the key back from the file instead
 * of using the one it generated.
 */
#include "platform/data_protection/user_key.hpp"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <span>
#include <system_error>

#include "platform/fs/file_io.hpp"
#include "platform/fs/private_file.hpp"
#include "platform/system/data_home.hpp"
#include "platform/system/env.hpp"

namespace tessarindle::platform::data_protection {
namespace {

using std::filesystem::path;

static_assert(sizeof(UserKey::bytes) == crypto_secretbox_KEYBYTES);

std::string describe(const path& file, std::string_view what) {
  return "data-protection key " + file.string() + ": " + std::string(what);
}

std::string describe_error(const path& file, const std::error_code& error) { return describe(file, error.message()); }

// The key from an opened key file, once the file has passed the checks.
std::expected<UserKey, std::string> read_checked_key(int fd, const path& file) {
  // The descriptor is checked, not the path, so a file swapped in at the path after the open is
  // never the one read.
  const auto st = fs::status(fd);
  if (!st) return std::unexpected(describe_error(file, st.error()));
  if (!S_ISREG(st->st_mode)) return std::unexpected(describe(file, "is not a regular file"));
  if (st->st_uid != ::geteuid()) return std::unexpected(describe(file, "belongs to another user"));
  // Any group or other permission bit, even read alone, refuses the file: 0600 passes, while 0640
  // and 0604 do not.
  if ((st->st_mode & (S_IRWXG | S_IRWXO)) != 0) return std::unexpected(describe(file, "is open to other users"));
  UserKey key;
  // A file of the wrong length is refused before reading. The count is checked again below because
  // the file can change between fstat and read.
  if (st->st_size != static_cast<off_t>(key.bytes.size())) return std::unexpected(describe(file, "has the wrong size"));
  const auto got = fs::read_into(fd, std::as_writable_bytes(std::span(key.bytes)));
  if (!got) return std::unexpected(describe_error(file, got.error()));
  if (*got != key.bytes.size()) return std::unexpected(describe(file, "has the wrong size"));
  return key;
}

// The key, or nothing when the file does not exist.
std::expected<std::optional<UserKey>, std::string> read_key_file(const path& file) {
  auto fd = fs::open_for_reading(file, fs::Links::refuse);
  if (!fd) {
    // A missing file is the normal answer for "no key yet", not an error.
    if (fd.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    // With Links::refuse a link in the file's place fails with ELOOP, which is reported here as a
    // symbolic link.
    if (fd.error() == std::errc::too_many_symbolic_link_levels) {
      return std::unexpected(describe(file, "is a symbolic link"));
    }
    return std::unexpected(describe_error(file, fd.error()));
  }
  auto key = read_checked_key(fd->get(), file);
  if (!key) return std::unexpected(key.error());
  return std::optional(*key);
}

// Writes a fresh key beside `file` and links it into place unless another
// caller got there first; either way the file at `file` is then the key.
std::expected<void, std::string> create_key_file(const path& file) {
  if (auto made = fs::create_private_folders(file.parent_path()); !made) {
    return std::unexpected(describe(file.parent_path(), made.error().message()));
  }
  UserKey key;
  // This fills all 32 bytes, the size the static_assert above ties to crypto_secretbox_KEYBYTES.
  crypto_secretbox_keygen(key.bytes.data());
  if (auto placed = fs::create_file_if_missing(file, std::as_bytes(std::span(key.bytes))); !placed) {
    return std::unexpected(describe_error(file, placed.error()));
  }
  return {};
}

}  // namespace

// Each copy wipes its own bytes, including the copies made while returning through expected and
// optional.
UserKey::~UserKey() { sodium_memzero(bytes.data(), bytes.size()); }

std::expected<path, std::string> user_key_path() {
  auto data = data_home::user_data_home();
  if (!data) return std::unexpected("no private data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
  return *data / "Tessarindle" / "data-protection.key";
}

std::expected<UserKey, std::string> load_user_key() {
  auto path = user_key_path();
  if (!path) return std::unexpected(path.error());
  auto key = read_key_file(*path);
  if (!key) return std::unexpected(key.error());
  // A missing file is an error here, unlike in read_key_file, where it is a normal answer.
  if (!*key) return std::unexpected(describe(*path, "does not exist"));
  return **key;
}

std::expected<UserKey, std::string> load_or_create_user_key() {
  auto path = user_key_path();
  if (!path) return std::unexpected(path.error());
  auto key = read_key_file(*path);
  if (!key) return std::unexpected(key.error());
  if (*key) return **key;
  if (auto created = create_key_file(*path); !created) return std::unexpected(created.error());
  // The file is read again rather than returning the generated key, so racing callers all get the
  // key that is in the file.
  return load_user_key();
}

}  // namespace tessarindle::platform::data_protection
