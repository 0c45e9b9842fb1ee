// The icon in the window manager's XEmbed tray while no watcher runs: out of
// it while one does. Needs X (DISPLAY) with a tray: IceWM's.
#include <gtk/gtk.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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

bool display_has_tray() {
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

TEST_F(TrayTest, WithoutAWatcherTheIconSitsInTheXTrayWhileNoneRuns) {
  if (std::getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr) || !display_has_tray()) {
    GTEST_SKIP() << "needs an X display whose window manager has a system tray";
  }
  start_icon();
  auto* tray_icon = dynamic_cast<TrayIcon*>(icon_.get());
  ASSERT_NE(tray_icon, nullptr);
  ASSERT_NE(tray_icon->xembed_icon(), nullptr);
  GtkStatusIcon* status_icon = tray_icon->xembed_icon()->status_icon();
  ASSERT_TRUE(spin_until([&] { return gtk_status_icon_is_embedded(status_icon); }));
  EXPECT_EQ(warnings_.size(), 1u);

  GdkRectangle area{};
  ASSERT_TRUE(gtk_status_icon_get_geometry(status_icon, nullptr, &area, nullptr));
  const std::string x = std::to_string(area.x + area.width / 2), y = std::to_string(area.y + area.height / 2);
  ASSERT_TRUE(::tessarindle::test_support::capture({"xdotool", "mousemove", x, y, "click", "1"}));
  ASSERT_TRUE(spin_until([&] { return has_click(events_, ButtonState::Up); }));
  EXPECT_TRUE(has_click(events_, ButtonState::Down));
  EXPECT_EQ(events_.back().icon_id, "tessarindle");

  // The right button opens the menu; the keys pass over the disabled item.
  ASSERT_TRUE(::tessarindle::test_support::capture({"xdotool", "mousemove", x, y, "click", "3"}));
  ASSERT_TRUE(spin_until(menu_shown));
  ASSERT_TRUE(::tessarindle::test_support::capture({"xdotool", "key", "Down", "Down", "Return"}));
  ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); }));
  EXPECT_THAT(chosen_, ::testing::ElementsAre("quit"));

  FakeWatcher watcher(bus_.address(), FakeWatcher::Answer::Accept);
  ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
  EXPECT_FALSE(gtk_status_icon_get_visible(status_icon));

  watcher.vanish();
  EXPECT_TRUE(spin_until([&] { return gtk_status_icon_get_visible(status_icon) && gtk_status_icon_is_embedded(status_icon); }));
}

}  // namespace
}  // namespace tessarindle::platform::tray::test_support

G_GNUC_END_IGNORE_DEPRECATIONS
