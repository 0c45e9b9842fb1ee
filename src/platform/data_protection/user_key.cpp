#include "platform/data_protection/user_key.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <system_error>

#include "platform/data_protection/private_file.hpp"
#include "platform/system/env.hpp"

namespace tessarindle::platform::data_protection {
namespace {

namespace fs = std::filesystem;

static_assert(sizeof(UserKey::bytes) == crypto_secretbox_KEYBYTES);

std::string describe(const fs::path& path, std::string_view what) {
  return "data-protection key " + path.string() + ": " + std::string(what);
}

std::string describe_errno(const fs::path& path, int error) {
  return describe(path, std::generic_category().message(error));
}

// The key from an opened key file, once the file has passed the checks.
std::expected<UserKey, std::string> read_checked_key(int fd, const fs::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(describe_errno(path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(describe(path, "is not a regular file"));
  if (st.st_uid != ::geteuid()) return std::unexpected(describe(path, "belongs to another user"));
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return std::unexpected(describe(path, "is open to other users"));
  UserKey key;
  if (st.st_size != static_cast<off_t>(key.bytes.size())) return std::unexpected(describe(path, "has the wrong size"));
  std::size_t got = 0;
  while (got < key.bytes.size()) {
    const ssize_t n = ::read(fd, key.bytes.data() + got, key.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(describe_errno(path, errno));
    if (n == 0) return std::unexpected(describe(path, "has the wrong size"));
    got += static_cast<std::size_t>(n);
  }
  return key;
}

// The key, or nothing when the file does not exist.
std::expected<std::optional<UserKey>, std::string> read_key_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return std::unexpected(describe(path, "is a symbolic link"));
    return std::unexpected(describe_errno(path, errno));
  }
  auto key = read_checked_key(fd, path);
  ::close(fd);
  if (!key) return std::unexpected(key.error());
  return std::optional(*key);
}

// Writes a fresh key beside `path` and links it into place unless another
// caller got there first; either way the file at `path` is then the key.
std::expected<void, std::string> create_key_file(const fs::path& path) {
  if (auto made = create_private_folders(path.parent_path()); !made) {
    return std::unexpected(describe(path.parent_path(), made.error().message()));
  }
  UserKey key;
  crypto_secretbox_keygen(key.bytes.data());
  auto temp = write_file_beside(path, std::span<const std::uint8_t>(key.bytes.data(), key.bytes.size()));
  if (!temp) return std::unexpected(describe(path, temp.error().message()));
  const int linked = ::link(temp->c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temp->c_str());
  if (linked != 0 && link_error != EEXIST) return std::unexpected(describe_errno(path, link_error));
  return {};
}

}  // namespace

UserKey::~UserKey() { sodium_memzero(bytes.data(), bytes.size()); }

std::expected<fs::path, std::string> user_key_path() {
  fs::path data;
  if (auto xdg = env::get("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    data = *xdg;
  } else if (auto home = env::get("HOME"); home && fs::path(*home).is_absolute()) {
    data = fs::path(*home) / ".local" / "share";
  } else {
    return std::unexpected("no private data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
  }
  return data / "Tessarindle" / "data-protection.key";
}

std::expected<UserKey, std::string> load_user_key() {
  auto path = user_key_path();
  if (!path) return std::unexpected(path.error());
  auto key = read_key_file(*path);
  if (!key) return std::unexpected(key.error());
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
  return load_user_key();
}

}  // namespace tessarindle::platform::data_protection
