// The icon in the window manager's XEmbed tray while no watcher runs, and
// out of it once one comes. Needs X (DISPLAY) with a tray: IceWM's.
#include <gtk/gtk.h>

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

namespace tessarindle::platform::tray::testing {
namespace {

bool display_has_tray() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

bool has_click(const std::vector<IconEvent>& events, ButtonState state) {
  return std::ranges::any_of(events, [state](const IconEvent& e) {
    return e.kind == IconEventKind::Click && e.button == MouseButton::Left && e.state == state;
  });
}

TEST_F(TrayTest, WithoutAWatcherTheIconSitsInTheXTrayUntilOneComes) {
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
  ASSERT_TRUE(::tessarindle::testing::capture({"xdotool", "mousemove", "--sync", std::to_string(area.x + area.width / 2),
                                               std::to_string(area.y + area.height / 2), "click", "1"}));
  ASSERT_TRUE(spin_until([&] { return has_click(events_, ButtonState::Up); }));
  EXPECT_TRUE(has_click(events_, ButtonState::Down));
  EXPECT_EQ(events_.back().icon_id, "tessarindle");

  FakeWatcher watcher(bus_.address(), FakeWatcher::Answer::Accept);
  ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
  EXPECT_FALSE(gtk_status_icon_get_visible(status_icon));
}

}  // namespace
}  // namespace tessarindle::platform::tray::testing

G_GNUC_END_IGNORE_DEPRECATIONS
