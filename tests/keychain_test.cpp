/*
 * Exercises the keychain service, which keeps each named secret in a credential store and also in
 * a protected file under a fallback folder. The fixture points APPDATA and XDG_DATA_HOME into a
 * fresh temporary folder and captures the log, so each test can inspect files, modes and log
 * lines. ScriptedStore, installed through store::Override, scripts every answer of the store and
 * records each call made on it. The tests cover the choice of fallback folder, private folder and
 * file modes, exact round trips, files of another key or swapped between secrets, a planted link,
 * the read order of the saved login, store failures, a read racing saves, and secrets never
 * reaching the log.
 */
#include "temp_folder.hpp"
#include "services/keychain.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "log_capture.hpp"
#include "platform/credential_store/memory_store.hpp"
#include "platform/credential_store/store.hpp"
#include "platform/data_protection/data_protection.hpp"
#include "platform/system/env.hpp"

namespace tessarindle::services::keychain {
namespace {

namespace fs = std::filesystem;
namespace store = platform::credential_store;
using platform::env::Override;

// Every open that ScriptedStore receives is checked against this service name.
constexpr std::string_view kService = "com.tessarindle.upload";

// Reads the whole file as raw bytes, with no newline translation, so protected blocks compare byte
// for byte.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat reports a symbolic link's own mode rather than its target's; the mask keeps the
// permission, set-id and sticky bits, so a result compares directly with a value such as 0700.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no such path: " + path.string());
  return st.st_mode & 07777;
}

// A store whose every answer is set by the test; it records what was asked.
class ScriptedStore final : public store::Store {
 public:
  // A value-initialised expected<void> holds success, so by default every open succeeds.
  std::expected<void, std::string> open_answer;
  // By default the store has no entry, so the keychain goes on to the file; SavedLoginNeedsBoth
  // relies on this so that its values come from the files.
  std::expected<std::optional<std::string>, std::string> read_answer = std::nullopt;
  std::expected<void, std::string> write_answer;
  // By default there was nothing to remove, which StoreDeleteAnswers shows still lets the deletion
  // go on to the file.
  std::expected<store::Removal, std::string> remove_answer = store::Removal::NoEntry;
  // Calls are recorded in order as "<verb> <account>", so a test can compare the whole sequence or
  // filter it by prefix.
  std::vector<std::string> calls;  // "open user_email", "read user_email", ...

  std::expected<std::unique_ptr<store::Entry>, std::string> open(std::string_view service,
                                                                 std::string_view account) override {
    EXPECT_EQ(service, kService);
    calls.push_back("open " + std::string(account));
    if (!open_answer) return std::unexpected(open_answer.error());
    // Each entry keeps a reference back to this store, so the store must outlive every entry it
    // hands out.
    return std::make_unique<ScriptedEntry>(*this, std::string(account));
  }

 private:
  struct ScriptedEntry final : store::Entry {
    ScriptedEntry(ScriptedStore& s, std::string a) : owner(s), account(std::move(a)) {}
    // The read answer is copied out, so every entry of the store gives the same scripted result.
    std::expected<std::optional<std::string>, std::string> read() override {
      owner.calls.push_back("read " + account);
      return owner.read_answer;
    }
    // The written value is ignored; only the fact that a write happened is recorded.
    std::expected<void, std::string> write(std::string_view) override {
      owner.calls.push_back("write " + account);
      return owner.write_answer;
    }
    // Removal returns the scripted answer; nothing is actually deleted.
    std::expected<store::Removal, std::string> remove() override {
      owner.calls.push_back("remove " + account);
      return owner.remove_answer;
    }
    ScriptedStore& owner;
    std::string account;
  };
};

// APPDATA and the key folder in a fresh temporary folder, and the log captured.
class Keychain : public ::testing::Test {
 protected:
  fs::path appdata() const { return root / "appdata"; }
  fs::path credentials() const { return appdata() / "Tessarindle" / "credentials"; }
  // Example: file("user_email") is <root>/appdata/Tessarindle/credentials/user_email.bin.
  fs::path file(std::string_view name) const { return credentials() / (std::string(name) + ".bin"); }

  // Puts the user's own protection of `bytes` in place of the secret's file.
  void plant(std::string_view name, std::string_view bytes) {
    fs::create_directories(credentials());
    // protect takes the secret's name as well as its bytes; FilesSwappedBetweenSecrets shows that
    // a block made for one name is refused when read as another.
    const auto block = platform::data_protection::protect(name, bytes);
    ASSERT_TRUE(block);
    // The block is written as is, so the file looks like one the keychain saved itself.
    write_bytes(file(name), std::string(block->begin(), block->end()));
  }

  // root is declared before env, so the folder exists when the overrides are built, and members
  // are destroyed in reverse order, so the overrides end before the folder is removed.
  test_support::TempFolder root{"tessarindle-keychain"};
  // XDG_DATA_HOME names the key folder and, when APPDATA is unset, also the folder the fallback
  // file goes under.
  Override env{{"APPDATA", (root / "appdata").string()}, {"XDG_DATA_HOME", (root / "keys").string()}};
  test_support::LogCapture log;
};

TEST(FallbackSecretPath, AbsoluteAppDataElseTheUsersDataFolderNeverTheTemporaryFolder) {
  using Unset = std::optional<std::string>;
  const struct {
    std::optional<std::string> appdata, data_home, home;
    fs::path expected;
  } cases[] = {
      {"/home/u/App Data", "/x/data", "/home/u", "/home/u/App Data/Tessarindle/credentials/user_email.bin"},
      {"/odd\xff", Unset(), "/home/u", "/odd\xff/Tessarindle/credentials/user_email.bin"},
      {Unset(), "/x/data", "/home/u", "/x/data/Tessarindle/credentials/user_email.bin"},
      {"", "/x/data", "/home/u", "/x/data/Tessarindle/credentials/user_email.bin"},
      {"rel/dir", "/x/data", "/home/u", "/x/data/Tessarindle/credentials/user_email.bin"},
      {Unset(), Unset(), "/home/u", "/home/u/.local/share/Tessarindle/credentials/user_email.bin"},
      {Unset(), "rel/data", "/home/u", "/home/u/.local/share/Tessarindle/credentials/user_email.bin"},
  };
  // The rows pin down the order: APPDATA wins only when it is absolute, and a row with a byte that
  // is not UTF-8 is kept byte for byte; an empty or relative APPDATA passes on to XDG_DATA_HOME,
  // which is itself used only when absolute; otherwise HOME/.local/share is used. TMPDIR is set in
  // every row and never chosen.
  for (const auto& c : cases) {
    // Each row has its own Override, which ends with the iteration, so one row's environment never
    // leaks into the next.
    Override env{{"APPDATA", c.appdata}, {"XDG_DATA_HOME", c.data_home}, {"HOME", c.home}, {"TMPDIR", "/var/tmp-x"}};
    EXPECT_EQ(fallback_secret_path("user_email"), c.expected)
        << c.appdata.value_or("(unset)") << " " << c.data_home.value_or("(unset)");
  }
}

TEST(MemoryStore, EachEntryStartsEmptyAndForgetsWhenDropped) {
  store::MemoryStore memory;
  auto entry = memory.open(kService, "user_email");
  ASSERT_TRUE(entry);
  // A fresh entry reads as nothing, and removing it reports NoEntry rather than failing.
  EXPECT_EQ((*entry)->read(), std::nullopt);
  EXPECT_EQ((*entry)->remove(), store::Removal::NoEntry);
  ASSERT_TRUE((*entry)->write("a@b.c"));
  EXPECT_EQ((*entry)->read(), "a@b.c");
  // A second open of the same account starts empty: entries share nothing, so a value lives only
  // in the entry that wrote it.
  auto again = memory.open(kService, "user_email");
  EXPECT_EQ((*again)->read(), std::nullopt);
  // Only the entry that wrote the value sees Removed, and reads nothing afterwards.
  EXPECT_EQ((*entry)->remove(), store::Removal::Removed);
  EXPECT_EQ((*entry)->read(), std::nullopt);
}

TEST_F(Keychain, FirstSaveMakesPrivateFoldersAndFileAndLogsBothEvents) {
  fs::create_directories(appdata());
  // The existing APPDATA folder is given 0755 so the test can show that save_secret leaves it as
  // it is while making the folders below it 0700.
  fs::permissions(appdata(), static_cast<fs::perms>(0755));
  ASSERT_TRUE(save_secret(kRefreshToken, "rt-value"));
  EXPECT_EQ(mode_of(appdata()), 0755u);  // an existing folder is left as it is
  EXPECT_EQ(mode_of(appdata() / "Tessarindle"), 0700u);
  EXPECT_EQ(mode_of(credentials()), 0700u);
  EXPECT_EQ(mode_of(file(kRefreshToken)), 0600u);
  // Exactly one entry in the credentials folder: the save leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(credentials()), fs::directory_iterator()), 1);
  // The plain value must not appear anywhere in the file, showing it is stored only in protected
  // form.
  EXPECT_EQ(read_bytes(file(kRefreshToken)).find("rt-value"), std::string::npos);
  // The store's event comes before the file's, one INFO line each, naming only the account.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             " INFO credential_manager_secret_saved account=\"refresh_token\"",
                             " INFO credential_secret_saved account=\"refresh_token\"",
                         }));
  EXPECT_EQ(read_secret(kRefreshToken), "rt-value");
}

TEST_F(Keychain, AfterASaveWithoutAppDataTheFileLiesInTheUsersDataFolder) {
  // TMPDIR is pointed inside the test's folder so the next checks can prove that nothing falls
  // back to the temporary folder.
  Override no_appdata{{"APPDATA", std::nullopt}, {"TMPDIR", (root / "tmp").string()}};
  ASSERT_TRUE(save_secret(kUserEmail, "a@b.c"));
  EXPECT_TRUE(fs::is_regular_file(root / "keys" / "Tessarindle" / "credentials" / "user_email.bin"));
  EXPECT_FALSE(fs::exists(root / "tmp" / "Tessarindle"));
  EXPECT_EQ(mode_of(root / "keys" / "Tessarindle" / "credentials"), 0700u);
}

TEST_F(Keychain, WithoutAnyPrivateFolderASaveFailsAndNothingIsRead) {
  // A relative APPDATA with XDG_DATA_HOME and HOME unset leaves no absolute folder to use.
  Override nowhere{{"APPDATA", "relative"}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}};
  EXPECT_EQ(fallback_secret_path(kUserEmail), std::nullopt);
  const auto saved = save_secret(kUserEmail, "a@b.c");
  ASSERT_FALSE(saved);
  // With no folder to write to, the save fails with an Internal error rather than writing a
  // relative path.
  EXPECT_EQ(saved.error().type_name(), "Internal");
  EXPECT_EQ(read_secret(kUserEmail), std::nullopt);
  // Reading and deleting still succeed, the first with no value, since there is no file that could
  // exist.
  EXPECT_TRUE(delete_secret(kUserEmail));
}

TEST_F(Keychain, ANeverSavedSecretIsNothingAndTouchesNothing) {
  // A read of a secret never saved makes no folder, creates no key and logs nothing.
  EXPECT_EQ(read_secret(kUserEmail), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(fs::exists(appdata()));
  EXPECT_FALSE(fs::exists(root / "keys"));
}

TEST_F(Keychain, DeletionRemovesTheFileKeepsTheFoldersAndLogsNothing) {
  // Deleting a secret that was never stored succeeds and logs nothing.
  EXPECT_TRUE(delete_secret(kUserPassword));  // nothing stored
  EXPECT_TRUE(log.lines().empty());
  ASSERT_TRUE(save_secret(kUserPassword, "pw"));
  const auto saved_lines = log.lines().size();
  EXPECT_TRUE(delete_secret(kUserPassword));
  EXPECT_FALSE(fs::exists(file(kUserPassword)));
  EXPECT_TRUE(fs::is_directory(credentials()));
  EXPECT_EQ(read_secret(kUserPassword), std::nullopt);
  // The successful delete adds no log line of its own.
  EXPECT_EQ(log.lines().size(), saved_lines);
}

TEST_F(Keychain, ValuesAreKeptExactly) {
  // Each value is saved over the last and must come back unchanged: empty and space-only values,
  // line breaks and multi-byte UTF-8 are neither trimmed nor normalised.
  for (const std::string value : {"  padded  ", "", " ", "line\nbreak\r\n", "\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"}) {
    ASSERT_TRUE(save_secret(kUserPassword, value));
    EXPECT_EQ(read_secret(kUserPassword), Result<std::optional<std::string>>(value)) << value;
  }
}

TEST_F(Keychain, AFileOfAnotherKeyFailsAndStaysInPlace) {
  ASSERT_TRUE(save_secret(kRefreshToken, "rt"));
  const std::string before = read_bytes(file(kRefreshToken));
  {
    // Pointing XDG_DATA_HOME elsewhere and protecting something there makes a different key, under
    // which the file saved with the first key cannot be decrypted.
    Override other_user{{"XDG_DATA_HOME", (root / "other-keys").string()}};
    ASSERT_TRUE(platform::data_protection::protect(kRefreshToken, "makes the other key"));
    // Two attempts: the failed read must neither delete nor rewrite the file, so the second read
    // fails the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(read_secret(kRefreshToken),
                std::unexpected(AppError::internal("Windows could not decrypt saved credentials.")));
    }
  }
  // Once the override ends the original key is in effect again, and the untouched file reads back
  // its value.
  EXPECT_EQ(read_bytes(file(kRefreshToken)), before);
  EXPECT_EQ(read_secret(kRefreshToken), "rt");
}

TEST_F(Keychain, UnprotectedBytesThatAreNotUtf8AreUnreadable) {
  // The bytes are correctly protected, so decryption succeeds; the read fails only on checking the
  // plain bytes, which are not valid UTF-8.
  plant(kUserEmail, "a\xff@b.c");
  const auto read = read_secret(kUserEmail);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), AppError::Kind::Internal);
  EXPECT_TRUE(read.error().message().starts_with("Saved credential was unreadable: ")) << read.error().message();
  // An unreadable file is kept, not removed.
  EXPECT_TRUE(fs::exists(file(kUserEmail)));
}

TEST_F(Keychain, FilesSwappedBetweenSecretsDoNotOpenAndStayInPlace) {
  ASSERT_TRUE(save_secret(kUserEmail, "someone@example.com"));
  ASSERT_TRUE(save_secret(kUserPassword, "hunter2"));
  const std::string email_file = read_bytes(file(kUserEmail));
  const std::string password_file = read_bytes(file(kUserPassword));
  // The two files swap contents; each still decrypts, but names the other secret, so each read is
  // refused with a message that names the secret actually held and never its value.
  write_bytes(file(kUserEmail), password_file);
  write_bytes(file(kUserPassword), email_file);
  EXPECT_EQ(read_secret(kUserEmail), std::unexpected(AppError::internal(
                                         "Saved credential was unreadable: the file holds the secret user_password")));
  EXPECT_EQ(read_secret(kUserPassword), std::unexpected(AppError::internal(
                                            "Saved credential was unreadable: the file holds the secret user_email")));
  // The saved login passes the first refusal on as an error.
  EXPECT_FALSE(read_saved_login());
  EXPECT_EQ(read_bytes(file(kUserEmail)), password_file);
  EXPECT_EQ(read_bytes(file(kUserPassword)), email_file);
}

TEST_F(Keychain, AFolderInPlaceOfTheFileFailsToRead) {
  fs::create_directories(file(kUserEmail));
  // A folder at the file's path is a file error with an empty second argument, passed up rather
  // than read as "no secret".
  EXPECT_EQ(read_secret(kUserEmail), std::unexpected(AppError::file("Couldn't read this file.", "")));
}

TEST_F(Keychain, ALinkPlantedAtTheFileIsReplacedNotFollowed) {
  const fs::path victim = root / "victim.txt";
  write_bytes(victim, "keep me");
  fs::create_directories(credentials());
  // The link points at a file outside the credentials folder; the save must put a regular file in
  // place of the link and leave the target's bytes as they were.
  fs::create_symlink(victim, file(kRefreshToken));
  ASSERT_TRUE(save_secret(kRefreshToken, "rt"));
  EXPECT_EQ(read_bytes(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(file(kRefreshToken)));
  EXPECT_EQ(read_secret(kRefreshToken), "rt");
}

TEST_F(Keychain, SavedLoginNeedsBothAndReadsThePasswordOnlyAfterAnEmail) {
  const struct {
    std::optional<std::string> email;
    std::optional<std::string> password;
    std::optional<SavedLogin> expected;
    std::vector<std::string> reads;
  } cases[] = {
      {"a@b.c", " pw ", SavedLogin{"a@b.c", " pw "}, {"read user_email", "read user_password"}},
      {"a@b.c", std::nullopt, std::nullopt, {"read user_email", "read user_password"}},
      {std::nullopt, "pw", std::nullopt, {"read user_email"}},
  };
  // Each row clears both secrets, saves what it has, then installs ScriptedStore, whose default
  // answer of no entry sends every read on to the files while the store records which accounts
  // were asked for.
  for (const auto& c : cases) {
    // Deleting a secret that is not there succeeds, so both deletions pass even for the first row.
    ASSERT_TRUE(delete_secret(kUserEmail) && delete_secret(kUserPassword));
    if (c.email) {
      ASSERT_TRUE(save_secret(kUserEmail, *c.email));
    }
    if (c.password) {
      ASSERT_TRUE(save_secret(kUserPassword, *c.password));
    }
    ScriptedStore scripted;
    store::Override use(scripted);
    // A password without an email is no login, and an email without a password is no login either,
    // but only the first row's value is passed through unchanged, spaces included.
    EXPECT_EQ(read_saved_login(), Result<std::optional<SavedLogin>>(c.expected));
    // Only reads are compared, because opens happen for both accounts whichever values are
    // present.
    std::vector<std::string> reads;
    for (const auto& call : scripted.calls) {
      if (call.starts_with("read ")) reads.push_back(call);
    }
    EXPECT_EQ(reads, c.reads);
  }
}

TEST_F(Keychain, SavedLoginPassesReadErrorsOn) {
  // A folder at the email's path makes its read fail, and read_saved_login passes that error on
  // rather than reporting no login.
  fs::create_directories(file(kUserEmail));
  EXPECT_EQ(read_saved_login(), std::unexpected(AppError::file("Couldn't read this file.", "")));
  fs::remove(file(kUserEmail));
  ASSERT_TRUE(save_secret(kUserEmail, "a@b.c"));
  // With the email readable, a folder at the password's path shows that the password's read error
  // is passed on too.
  fs::create_directories(file(kUserPassword));
  EXPECT_EQ(read_saved_login(), std::unexpected(AppError::file("Couldn't read this file.", "")));
}

TEST_F(Keychain, AStoreThatCannotOpenStopsEveryOperation) {
  ASSERT_TRUE(save_secret(kUserEmail, "from file"));
  const auto lines_before = log.lines().size();
  ScriptedStore scripted;
  // When the store cannot even open an entry, every operation returns the same internal error and
  // never goes on to the file: nothing is written, the saved email is neither read nor removed,
  // and no line is logged.
  scripted.open_answer = std::unexpected("store locked");
  store::Override use(scripted);
  const auto failed = std::unexpected(AppError::internal("Credential storage failed: store locked"));
  EXPECT_EQ(save_secret(kUserPassword, "pw"), failed);
  EXPECT_FALSE(fs::exists(file(kUserPassword)));
  EXPECT_EQ(read_secret(kUserEmail), failed);
  EXPECT_EQ(delete_secret(kUserEmail), failed);
  EXPECT_TRUE(fs::exists(file(kUserEmail)));
  EXPECT_EQ(log.lines().size(), lines_before);
}

TEST_F(Keychain, AStoreRefusingAWriteIsLoggedAndTheFileStillWritten) {
  ScriptedStore scripted;
  // A refused store write is only a warning: the save still succeeds through the file, and the
  // later read, with the default answer of no entry, gets the value from that file.
  scripted.write_answer = std::unexpected("read-only store");
  store::Override use(scripted);
  ASSERT_TRUE(save_secret(kUserEmail, "a@b.c"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             " WARN credential_manager_save_failed account=\"user_email\" error=read-only store",
                             " INFO credential_secret_saved account=\"user_email\"",
                         }));
  EXPECT_EQ(read_secret(kUserEmail), "a@b.c");
}

TEST_F(Keychain, StoreReadAnswers) {
  // The file holds "from file", so each row shows where the read's value came from.
  plant(kUserEmail, "from file");
  const struct {
    std::expected<std::optional<std::string>, std::string> answer;
    std::string value;
    std::vector<std::string> lines;
  } cases[] = {
      {std::optional<std::string>("from store"), "from store", {}},  // the file is not read
      {std::optional<std::string>(std::nullopt), "from file", {}},
      {std::unexpected("store broken"), "from file",
       {" WARN credential_manager_read_failed account=\"user_email\" error=store broken"}},
  };
  // Rows: a stored value wins and the file is not read; no entry falls back to the file without a
  // log line; a store error falls back to the file with one WARN line naming the account and the
  // store's error.
  for (const auto& c : cases) {
    // A capture installed anew for each row, so only that row's lines are compared.
    test_support::LogCapture lines;
    ScriptedStore scripted;
    scripted.read_answer = c.answer;
    store::Override use(scripted);
    EXPECT_EQ(read_secret(kUserEmail), c.value);
    EXPECT_EQ(lines.lines(), c.lines);
  }
  // A stored value wins even over a file that cannot be read.
  fs::remove(file(kUserEmail));
  // A folder in place of the file would fail any file read, so the stored value must be returned
  // before the file is tried.
  fs::create_directories(file(kUserEmail));
  ScriptedStore scripted;
  scripted.read_answer = std::optional<std::string>("from store");
  store::Override use(scripted);
  EXPECT_EQ(read_secret(kUserEmail), "from store");
}

TEST_F(Keychain, StoreDeleteAnswers) {
  const struct {
    std::expected<store::Removal, std::string> answer;
    bool file_left;
  } cases[] = {
      {store::Removal::Removed, false},
      {store::Removal::NoEntry, false},
      {std::unexpected("delete denied"), true},
  };
  // Each row saves again first, because a successful row deletes the file; Removed and NoEntry
  // both let the file be deleted, while a store error stops the delete before the file and leaves
  // it.
  for (const auto& c : cases) {
    ASSERT_TRUE(save_secret(kRefreshToken, "rt"));
    ScriptedStore scripted;
    scripted.remove_answer = c.answer;
    store::Override use(scripted);
    const auto deleted = delete_secret(kRefreshToken);
    if (c.file_left) {
      EXPECT_EQ(deleted, std::unexpected(AppError::internal("Credential storage failed: delete denied")));
    } else {
      EXPECT_TRUE(deleted);
    }
    EXPECT_EQ(fs::exists(file(kRefreshToken)), c.file_left);
    // Exactly one open and one remove: deletion never reads the entry first.
    EXPECT_EQ(scripted.calls, (std::vector<std::string>{"open refresh_token", "remove refresh_token"}));
  }
}

TEST_F(Keychain, AReadOverlappingSavesSeesAWholeValue) {
  // The two values differ in length and content, so a read that mixed or cut short a write could
  // match neither.
  const std::string a(1024 * 1024, 'a');
  const std::string b(1536 * 1024, 'b');
  ASSERT_TRUE(save_secret(kRefreshToken, a));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Alternates b and a on the writer thread while the main thread keeps reading.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(save_secret(kRefreshToken, i % 2 ? a : b));
    done = true;
  });
  std::string fault;
  // Keeps reading until the writer is done, at least once, and stops at the first fault: either a
  // failed read or a value that is neither whole value, reported by its size.
  for (int reads = 0; (!done || reads == 0) && fault.empty(); ++reads) {
    const auto read = read_secret(kRefreshToken);
    if (!read) {
      fault = read.error().message();
    } else if (*read != a && *read != b) {
      fault = "a partial value of " + std::to_string(read->value_or("").size()) + " bytes";
    }
  }
  writer.join();
  // An empty fault string means every read saw a whole value.
  EXPECT_EQ(fault, "");
}

TEST_F(Keychain, NoLogLineCarriesASecret) {
  // A distinctive value, so any log line containing it can be found by substring search.
  const std::string secret = "s3cr3t-value";
  ASSERT_TRUE(save_secret(kUserPassword, secret));
  ASSERT_EQ(read_secret(kUserPassword), secret);
  {
    // A store failing both writes and reads forces WARN lines that carry store errors into the
    // log, so those lines are checked too.
    ScriptedStore scripted;
    scripted.write_answer = std::unexpected("no");
    scripted.read_answer = std::unexpected("no");
    store::Override use(scripted);
    ASSERT_TRUE(save_secret(kUserPassword, secret));
    ASSERT_EQ(read_secret(kUserPassword), secret);
  }
  ASSERT_TRUE(delete_secret(kUserPassword));
  const auto lines = log.lines();
  // The log must not be empty, or the check below would pass trivially.
  EXPECT_FALSE(lines.empty());
  // No line from the saves, reads, warnings or delete contains the value.
  for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace tessarindle::services::keychain
