/*
 * Checks the data-protection layer: that protect and unprotect round-trip any bytes, that the key
 * file is made with private modes, and that the key's folder comes from XDG_DATA_HOME or HOME. It
 * also checks that a changed block, a wrong name or another key fails to open, that doubtful key
 * files are refused and left as they were, and that threads racing to make the key end up sharing
 * one. The fixture gives each test a temporary root and points both variables into it, so the key
 * lands under root/data/Tessarindle. The helpers read and write raw bytes and read a path's own
 * mode bits.
 */
#include "temp_folder.hpp"
#include "platform/data_protection/data_protection.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <stdexcept>
#include <thread>

#include "platform/data_protection/user_key.hpp"
#include "platform/system/env.hpp"

namespace tessarindle::platform::data_protection {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream sits in its own block so the file is closed and flushed before its mode is set;
// fs::permissions replaces the whole mode, so 0644 is set exactly, whatever the umask.
void write_bytes(const fs::path& path, std::string_view bytes, mode_t mode) {
  { std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// lstat reports a symlink's own mode rather than its target's, and the 07777 mask drops the
// file-type bits so results compare directly with values such as 0600; a missing path throws so
// the test fails loudly.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no such path: " + path.string());
  return st.st_mode & 07777;
}

// Each test gets a fresh home folder with no key in it yet.
class DataProtection : public ::testing::Test {
 protected:

  fs::path key_file() const { return root / "data" / "Tessarindle" / "data-protection.key"; }

  // root is declared before env because env's initialiser uses root; members are destroyed in
  // reverse, so the variables are restored before the folder goes.
  test_support::TempFolder root{"tessarindle-protect"};
  env::Override env{{"XDG_DATA_HOME", (root / "data").string()}, {"HOME", (root / "home").string()}};
};

TEST_F(DataProtection, RoundTripsAnyBytesWithAFreshNoncePerBlock) {
  // The embedded NUL needs the explicit length: "nul" (3) + NUL (1) + "inside" (6) + 0xff (1) =
  // 11, where the plain literal constructor would stop at the NUL.
  const std::string cases[] = {"", "secret", std::string("nul\0inside\xff", 11), std::string(100'000, 'x')};
  for (const auto& plain : cases) {
    const auto first = protect("refresh_token", plain);
    const auto second = protect("refresh_token", plain);
    // Prints whichever of the two results failed.
    ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
    // Two blocks of the same plaintext must differ, yet both must open below.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(unprotect("refresh_token", *first), plain);
    EXPECT_EQ(unprotect("refresh_token", *second), plain);
  }
}

TEST_F(DataProtection, FirstUseMakesAPrivateKeyFile) {
  ASSERT_TRUE(protect("name", "x"));
  EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  // The key is exactly 32 raw bytes; the refusal test below rejects 31 or 33.
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  // Only the key file is left: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1);
  // Later uses keep the key.
  const std::string key = read_bytes(key_file());
  ASSERT_TRUE(protect("name", "y"));
  // A second protect reuses the stored key instead of replacing it.
  EXPECT_EQ(read_bytes(key_file()), key);
}

// An absolute XDG_DATA_HOME wins; an unset, empty or relative one falls back to HOME/.local/share;
// with no usable HOME, or only a relative one, there is no key path and protect fails.
TEST_F(DataProtection, KeyFolderComesFromXdgDataHomeOnlyWhenAbsolute) {
  const fs::path home = root / "home";
  const fs::path xdg_key = root / "data" / "Tessarindle" / "data-protection.key";
  const fs::path home_key = home / ".local" / "share" / "Tessarindle" / "data-protection.key";
  const struct {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<fs::path> key;
  } cases[] = {
      {(root / "data").string(), home.string(), xdg_key},
      {std::nullopt, home.string(), home_key},
      {"", home.string(), home_key},
      {"relative/data", home.string(), home_key},
      {std::nullopt, std::nullopt, std::nullopt},
      {"relative/data", "relative/home", std::nullopt},
  };
  for (const auto& c : cases) {
    env::Override vars{{"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}};
    const auto path = user_key_path();
    // The failure message labels the case by its XDG value, or "(unset)".
    EXPECT_EQ(path ? std::optional(*path) : std::nullopt, c.key) << c.xdg.value_or("(unset)");
    // Protect succeeds exactly in the cases that have a key path.
    EXPECT_EQ(protect("name", "x").has_value(), c.key.has_value());
  }
  // Missing folders above the key folder are made private too.
  EXPECT_EQ(mode_of(home / ".local"), 0700u);
  EXPECT_EQ(mode_of(home / ".local" / "share"), 0700u);
}

TEST_F(DataProtection, ABlockOfAnotherKeyDoesNotOpen) {
  const auto block = protect("name", "secret");
  ASSERT_TRUE(block);
  env::Override other{{"XDG_DATA_HOME", (root / "other").string()}};
  // Under root/other there is no key yet; unprotect reports Unopened instead of a missing key.
  EXPECT_EQ(unprotect("name", *block).error().kind, OpenError::Kind::Unopened);  // no key here yet
  ASSERT_TRUE(protect("name", "made the other key"));
  // Even once a key exists there, a block sealed under the first key still does not open.
  EXPECT_EQ(unprotect("name", *block).error().kind, OpenError::Kind::Unopened);
}

// The name is bound into the block: a different, shorter, padded or empty name gets OtherName,
// whose text names the stored secret.
TEST_F(DataProtection, ABlockOpensOnlyUnderItsOwnName) {
  const auto block = protect("user_password", "secret");
  ASSERT_TRUE(block);
  for (const std::string_view other : {"user_email", "user_passwor", "user_password ", ""}) {
    EXPECT_EQ(unprotect(other, *block),
              std::unexpected(OpenError{OpenError::Kind::OtherName, "the file holds the secret user_password"}))
        << other;
  }
  // Names are limited to 255 bytes: 256 is refused and 255 round-trips.
  EXPECT_FALSE(protect(std::string(256, 'n'), "x"));
  const auto longest = protect(std::string(255, 'n'), "x");
  ASSERT_TRUE(longest);
  EXPECT_EQ(unprotect(std::string(255, 'n'), *longest), "x");
}

TEST_F(DataProtection, AChangedBlockDoesNotOpen) {
  const auto block = protect("name", "secret text");
  ASSERT_TRUE(block);
  // A byte of the nonce, the name's length, the name (relabelled "nbme"),
  // the ciphertext and the tag.
  for (const std::size_t at : {std::size_t{0}, std::size_t{24}, std::size_t{26}, std::size_t{30}, block->size() - 1}) {
    auto changed = *block;
    changed[at] ^= 0x03;
    EXPECT_EQ(unprotect("name", changed).error().kind, OpenError::Kind::Unopened) << at;
    // Even the name a flip spells out does not open the changed block.
    EXPECT_EQ(unprotect("nbme", changed).error().kind, OpenError::Kind::Unopened) << at;
  }
  // Cuts to nothing, to the nonce alone, to the nonce plus length byte, partway in, and one byte
  // short all fail.
  for (const std::size_t size : {std::size_t{0}, std::size_t{24}, std::size_t{25}, std::size_t{40}, block->size() - 1}) {
    EXPECT_EQ(unprotect("name", std::span(*block).first(size)).error().kind, OpenError::Kind::Unopened) << size;
  }
  auto longer = *block;
  longer.push_back(0);
  // One trailing byte is refused as well.
  EXPECT_EQ(unprotect("name", longer).error().kind, OpenError::Kind::Unopened);
}

// A key of the wrong size, or with any group or other permission bit, must make both protect and
// load_user_key fail without rewriting the file.
TEST_F(DataProtection, ADoubtfulKeyFileIsRefusedAndLeftAlone) {
  const std::string key(32, 'k');
  const struct {
    const char* what;
    std::string content;
    mode_t mode;
  } cases[] = {
      {"too short", std::string(31, 'k'), 0600},
      {"too long", std::string(33, 'k'), 0600},
      {"empty", "", 0600},
      {"readable by others", key, 0644},
      {"readable by the group", key, 0640},
      {"writable by others", key, 0602},
  };
  // The folder is made once; write_bytes overwrites the file in each case.
  fs::create_directories(key_file().parent_path());
  for (const auto& c : cases) {
    write_bytes(key_file(), c.content, c.mode);
    EXPECT_FALSE(protect("name", "x")) << c.what;
    EXPECT_FALSE(load_user_key()) << c.what;
    EXPECT_EQ(read_bytes(key_file()), c.content) << c.what;
  }
}

// A link to a well-formed key is still refused, and neither the link nor its target is changed.
TEST_F(DataProtection, AKeyFileThatIsALinkIsRefused) {
  const fs::path real = root / "real.key";
  write_bytes(real, std::string(32, 'k'), 0600);
  fs::create_directories(key_file().parent_path());
  fs::create_symlink(real, key_file());
  EXPECT_FALSE(protect("name", "x"));
  EXPECT_TRUE(fs::is_symlink(key_file()));
  EXPECT_EQ(read_bytes(real), std::string(32, 'k'));
}

TEST_F(DataProtection, AKeyFileOfAnotherUserIsRefused) {
  // chown to another owner needs root, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  fs::create_directories(key_file().parent_path());
  write_bytes(key_file(), std::string(32, 'k'), 0600);
  ASSERT_EQ(::chown(key_file().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(protect("name", "x"));
}

// Eight threads released together by the latch all protect with no key present; every block must
// then open with whatever key is on disk, so all must have used the same one.
TEST_F(DataProtection, ThreadsMakingTheKeyAtOnceShareOneKey) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 10; ++round) {
    // A fresh folder per round guarantees the key is absent when the race starts.
    env::Override fresh{{"XDG_DATA_HOME", (root / ("race" + std::to_string(round))).string()}};
    std::latch start(kThreads);
    std::vector<std::expected<std::vector<std::uint8_t>, std::string>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        blocks[static_cast<std::size_t>(i)] = protect("name", "shared");
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& block : blocks) {
      ASSERT_TRUE(block) << block.error();
      // Runs after every thread has joined, so it opens each block with the one key left on disk.
      EXPECT_EQ(unprotect("name", *block), "shared") << "round " << round;
    }
  }
}

}  // namespace
}  // namespace tessarindle::platform::data_protection
