// A private session bus per test, the icon on it, and what its handlers
// were told.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bus_test_support.hpp"
#include "platform/tray/tray.hpp"
#include "program/session_bus.hpp"
#include "temp_folder.hpp"

namespace tessarindle::platform::tray::test_support {

// DBUS_SESSION_BUS_ADDRESS pointed at a socket path where nothing listens,
// in a folder of the object's own.
class NoSessionBus {
 public:
  NoSessionBus() { ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder_ / "bus").string()).c_str(), 1); }

 private:
  ::tessarindle::test_support::TempFolder folder_{"tray-no-bus"};
};

// A 2x1 image: each pixel R, G, B, A.
inline const std::uint8_t kPixels[] = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};

inline const std::vector<MenuItem> kMenu = {
    {"show", "Show Tessarindle", true},
    {"sign-out", "Sign out", false},
    {"quit", "Quit", true},
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    client_ = connect_to(bus_.address());
    ASSERT_TRUE(client_);
  }

  // The icon lets go of the session connection when dropped: the next
  // test's icon then connects to that test's own bus.
  void TearDown() override {
    icon_.reset();
    if (!session_) return;
    EXPECT_TRUE(spin_until([this] { return session_released_.load(); })) << "the icon keeps the session bus";
  }

  IconSpec spec() {
    return {.id = "tessarindle",
            .image = {2, 1, kPixels},
            .title = "Tessarindle",
            .tooltip = "Tessarindle uploader",
            .menu = kMenu,
            .on_menu = [this](const std::string& id) { chosen_.push_back(id); },
            .on_icon = [this](const IconEvent& event) { events_.push_back(event); },
            .on_warning = [this](const std::string& text) { warnings_.push_back(text); }};
  }

  void start_icon() {
    auto icon = create_icon(spec());
    ASSERT_TRUE(icon.has_value()) << icon.error();
    icon_ = std::move(*icon);
    // The same connection as the icon's; kept open should the bus go first.
    session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_dbus_connection_set_exit_on_close(session_, FALSE);
    g_object_weak_ref(
        G_OBJECT(session_), [](gpointer released, GObject*) { static_cast<std::atomic<bool>*>(released)->store(true); },
        &session_released_);
    g_object_unref(session_);
  }

  // Starts the icon with a watcher there and gives the item's bus name.
  std::string start_registered_icon(FakeWatcher& watcher) {
    EXPECT_TRUE(watcher.owns_name());
    start_icon();
    EXPECT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
    return watcher.registered().empty() ? std::string() : watcher.registered().front();
  }

  ::tessarindle::test_support::SessionBus bus_;
  Connection client_;
  std::unique_ptr<Icon> icon_;
  GDBusConnection* session_ = nullptr;  // not owned
  std::atomic<bool> session_released_ = false;
  std::vector<std::string> chosen_;
  std::vector<IconEvent> events_;
  std::vector<std::string> warnings_;
};

}  // namespace tessarindle::platform::tray::test_support
