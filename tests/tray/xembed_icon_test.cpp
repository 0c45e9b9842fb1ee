// The icon in the window manager's XEmbed tray while no watcher runs: out of
// it while one does, and there alone without a session bus. Needs X
// (DISPLAY) with a tray: IceWM's.
#include <gtk/gtk.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray/tray_icon.hpp"
#include "program/tool.hpp"
#include "tray_fixture.hpp"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

// GtkStatusIcon is deprecated in GTK 3.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tessarindle::platform::tray::test_support {
namespace {

// Opens GTK's display and tells whether it has a system tray.
bool display_has_tray() {
  if (std::getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr)) return false;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

// Whether one of the program's menus is on the screen.
bool menu_shown() {
  GList* toplevels = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    shown = shown || (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child));
  }
  g_list_free(toplevels);
  return shown;
}

bool has_click(const std::vector<IconEvent>& events, ButtonState state) {
  return std::ranges::any_of(events, [state](const IconEvent& e) {
    return e.kind == IconEventKind::Click && e.button == MouseButton::Left && e.state == state;
  });
}

// The XEmbed entry of the icon, once it is shown and the tray has embedded it.
GtkStatusIcon* embedded(const std::unique_ptr<Icon>& icon) {
  auto* tray_icon = dynamic_cast<TrayIcon*>(icon.get());
  if (tray_icon == nullptr || tray_icon->xembed_icon() == nullptr) return nullptr;
  const XembedIcon& xembed = *tray_icon->xembed_icon();
  return spin_until([&] { return xembed.status_icon() != nullptr && gtk_status_icon_is_embedded(xembed.status_icon()); })
             ? xembed.status_icon()
             : nullptr;
}

// Clicks `button` in the middle of the icon in the tray.
bool click(GtkStatusIcon* status_icon, const char* button) {
  GdkRectangle area{};
  if (!gtk_status_icon_get_geometry(status_icon, nullptr, &area, nullptr)) return false;
  const std::string x = std::to_string(area.x + area.width / 2), y = std::to_string(area.y + area.height / 2);
  return ::tessarindle::test_support::capture({"xdotool", "mousemove", x, y, "click", button}).has_value();
}

// Opens the icon's menu with the right button and walks it with the keys.
void choose_with_keys(GtkStatusIcon* status_icon, std::vector<std::string> keys) {
  ASSERT_TRUE(click(status_icon, "3"));
  ASSERT_TRUE(spin_until(menu_shown));
  keys.insert(keys.begin(), {"xdotool", "key"});
  ASSERT_TRUE(::tessarindle::test_support::capture(std::move(keys)));
}

TEST_F(TrayTest, WithoutAWatcherTheIconSitsInTheXTrayWhileNoneRuns) {
  if (!display_has_tray()) GTEST_SKIP() << "needs an X display whose window manager has a system tray";
  start_icon();
  GtkStatusIcon* status_icon = embedded(icon_);
  ASSERT_NE(status_icon, nullptr);
  EXPECT_EQ(warnings_.size(), 1u);

  ASSERT_TRUE(click(status_icon, "1"));
  ASSERT_TRUE(spin_until([&] { return has_click(events_, ButtonState::Up); }));
  EXPECT_TRUE(has_click(events_, ButtonState::Down));
  EXPECT_EQ(events_.back().icon_id, "tessarindle");

  // The keys pass over the disabled item.
  choose_with_keys(status_icon, {"Down", "Down", "Return"});
  ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); }));
  EXPECT_THAT(chosen_, ::testing::ElementsAre("quit"));

  FakeWatcher watcher(bus_.address(), FakeWatcher::Answer::Accept);
  ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
  EXPECT_FALSE(gtk_status_icon_get_visible(status_icon));

  watcher.vanish();
  EXPECT_TRUE(spin_until([&] { return gtk_status_icon_get_visible(status_icon) && gtk_status_icon_is_embedded(status_icon); }));
}

// No session bus at all: the icon goes into the X tray alone, for good, with
// one warning, and its menu there needs no D-Bus.
TEST_F(TrayTest, WithoutASessionBusTheIconSitsInTheXTrayAlone) {
  if (!display_has_tray()) GTEST_SKIP() << "needs an X display whose window manager has a system tray";
  const NoSessionBus no_bus;
  auto icon = create_icon(spec());
  ASSERT_TRUE(icon.has_value()) << icon.error();
  icon_ = std::move(*icon);
  GtkStatusIcon* status_icon = embedded(icon_);
  ASSERT_NE(status_icon, nullptr);
  EXPECT_THAT(warnings_, ::testing::ElementsAre(::testing::StartsWith("no session bus (")));

  choose_with_keys(status_icon, {"Down", "Return"});
  ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); }));
  EXPECT_THAT(chosen_, ::testing::ElementsAre("show"));
}

}  // namespace
}  // namespace tessarindle::platform::tray::test_support

G_GNUC_END_IGNORE_DEPRECATIONS
