// The credential store against a real Secret Service: gnome-keyring-daemon
// with a fresh login keyring, unlocked at its start, on a session bus of the
// test's own, with the home and data folders in a temporary folder.
#include "platform/credential_store/secret_service_store.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "log_capture.hpp"
#include "platform/credential_store/bounded_call.hpp"
#include "program/session_bus.hpp"
#include "services/keychain.hpp"
#include "temp_folder.hpp"

namespace tessarindle::platform::credential_store {
namespace {

namespace keychain = services::keychain;
using Clock = std::chrono::steady_clock;

// The service name under which the tests store their secrets.
constexpr std::string_view kService = "com.tessarindle.upload";

// Opens a new connection to the bus at each call and asks the bus daemon whether the name has an
// owner, waiting at most 1000 ms. A failed connection or no reply counts as not owned.
bool has_owner(const std::string& bus_address, const char* name) {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(), static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// Members are built in order (root, bus, store) and destroyed in reverse, so the bus is stopped
// before the temporary folder goes.
class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the bus starts, so that a service it starts itself keeps
    // its keyrings here too.
    for (const auto& [name, sub] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_RUNTIME_DIR", "run"},
                                    {"APPDATA", "appdata"}}) {
      // HOME, the XDG folders and APPDATA all point into the temporary root, so the keyring files
      // land there.
      std::filesystem::create_directories(root / sub);
      ::setenv(name, (root / sub).c_str(), 1);
    }
    // The runtime folder is set to owner-only access, replacing the permissions it was created
    // with.
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    // The bus starts only after the environment points into the root.
    bus.emplace();
    if (bus->address().empty()) GTEST_SKIP() << "dbus-daemon does not start here";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    // DBUS_SESSION_BUS_ADDRESS is set first, so the keyring daemon registers on this test's bus.
    if (!start_keyring()) GTEST_SKIP() << "gnome-keyring-daemon does not run here (Debian package gnome-keyring)";
  }

  // keyring_ stays 0 when the spawn failed, so there is then nothing to kill or reap.
  void TearDown() override {
    if (keyring_ <= 0) return;
    ::kill(keyring_, SIGKILL);
    ::waitpid(keyring_, nullptr, 0);
  }

  // Starts the daemon with a fresh login keyring, unlocked by the password
  // on its standard input, and waits until it serves.
  bool start_keyring() {
    int input[2];
    // O_CLOEXEC keeps the write end out of the child. The dup2 onto standard input gives the child
    // a copy without the flag.
    if (::pipe2(input, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "gnome-keyring-daemon", unlock[] = "--unlock", components[] = "--components=secrets",
         foreground[] = "--foreground";
    char* argv[] = {program, unlock, components, foreground, nullptr};
    if (posix_spawnp(&keyring_, program, &actions, nullptr, argv, environ) != 0) keyring_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // 13 is the length of "test-password". Closing the write end right after gives the daemon end
    // of input after the password.
    if (keyring_ > 0) (void)!::write(input[1], "test-password", 13);
    ::close(input[1]);
    // Polls every 50 ms for up to 10 seconds until the daemon owns org.freedesktop.secrets on the
    // test's bus. It fails at once if the spawn failed.
    for (auto end = Clock::now() + std::chrono::seconds(10); keyring_ > 0 && Clock::now() < end;) {
      if (has_owner(bus->address(), "org.freedesktop.secrets")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void signal_keyring(int signal) { ::kill(keyring_, signal); }

  test_support::TempFolder root{"tessarindle-secret-service"};
  std::optional<test_support::SessionBus> bus;
  SecretServiceStore store;

 private:
  pid_t keyring_ = 0;
};

// For each name, a fresh entry reads nothing and removes NoEntry, and a second write replaces the
// first. The stored value has non-ASCII UTF-8 and a trailing newline, which must survive.
TEST_F(SecretService, SavesReadsAndDeletesEachSecretByItsName) {
  const std::string_view names[] = {keychain::kRefreshToken, keychain::kUserEmail, keychain::kUserPassword};
  for (auto name : names) {
    auto entry = store.open(kService, name);
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)->read(), std::nullopt) << name;
    EXPECT_EQ((*entry)->remove(), Removal::NoEntry) << name;
    ASSERT_TRUE((*entry)->write("first"));
    ASSERT_TRUE((*entry)->write(std::string(name) + " \xc3\xbc\n"));  // replaces
  }
  for (auto name : names) {
    auto entry = store.open(kService, name);  // a fresh handle: the keyring kept it
    EXPECT_EQ((*entry)->read(), std::string(name) + " \xc3\xbc\n");
    EXPECT_EQ((*entry)->remove(), Removal::Removed);
    EXPECT_EQ((*entry)->read(), std::nullopt);
  }
  // Writing our service's entry must not make the same name visible under another service.
  auto other_service = store.open("com.example.other", keychain::kUserEmail);
  ASSERT_TRUE((*store.open(kService, keychain::kUserEmail))->write("ours"));
  EXPECT_EQ((*other_service)->read(), std::nullopt);
}

// The store's write fails within its bound with `error`, and the keychain's
// file takes the save and answers the next read.
void expect_files_take_over(std::string_view error) {
  // The log capture covers the save and the read, so lines[0] and lines[1] are the first two lines
  // they produce.
  test_support::LogCapture log;
  const auto started = Clock::now();
  ASSERT_TRUE(keychain::save_secret(keychain::kRefreshToken, "rt"));
  EXPECT_EQ(keychain::read_secret(keychain::kRefreshToken), "rt");
  // The save and the read may each wait out one call bound, and the extra second allows for
  // overhead.
  EXPECT_LT(Clock::now() - started, 2 * kCallBound + std::chrono::seconds(1));
  const auto lines = log.lines();
  ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], " WARN credential_manager_save_failed account=\"refresh_token\" error=" + std::string(error));
  EXPECT_EQ(lines[1], " INFO credential_secret_saved account=\"refresh_token\"");
}

TEST_F(SecretService, AHungServiceFailsWithinTheBound) {
  Override use(store);
  // A stopped daemon keeps its bus name but never answers, so each call has to be cut off by the
  // bound.
  signal_keyring(SIGSTOP);
  expect_files_take_over("the Secret Service did not answer within 3 seconds");
  // Resumes the daemon before TearDown kills it.
  signal_keyring(SIGCONT);
}

// The bus starts the service again, on the keyring now locked.
TEST_F(SecretService, AVanishedServiceFails) {
  Override use(store);
  // The daemon is killed, not stopped, so its bus name goes away.
  signal_keyring(SIGKILL);
  expect_files_take_over("the keyring is locked or missing, and prompting the user is not allowed");
}

}  // namespace
}  // namespace tessarindle::platform::credential_store
