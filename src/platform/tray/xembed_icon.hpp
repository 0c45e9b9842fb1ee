// The icon in the window manager's XEmbed system tray, for desktops without
// a StatusNotifierWatcher: GTK 3's status icon with the same image, tooltip
// and menu (a GtkMenu on the right button). Button presses and releases are
// reported as clicks down and up, a second press as a double click. Starts
// hidden, with no status icon until it is first shown; while shown it sits
// in the tray whenever the display has one.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/tray/gobject_ptr.hpp"
#include "platform/tray/tray.hpp"

namespace tessarindle::platform::tray {

class XembedIcon {
 public:
  // `spec.image` is a valid image (checked by the caller).
  explicit XembedIcon(const IconSpec& spec);
  ~XembedIcon();
  XembedIcon(const XembedIcon&) = delete;
  XembedIcon& operator=(const XembedIcon&) = delete;

  void set_visible(bool visible);
  // Null until the icon is first shown.
  GtkStatusIcon* status_icon() const { return status_icon_; }

 private:
  static gboolean button_pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean button_released(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void menu_asked(GtkStatusIcon*, guint, guint, gpointer self);
  void report(IconEventKind kind, const GdkEventButton& event, std::optional<ButtonState> state) const;
  void create_status_icon();

  std::string id_;
  std::string title_;
  std::string tooltip_;
  std::function<void(const IconEvent&)> on_icon_;
  GObjectPtr<GdkPixbuf> pixbuf_;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace tessarindle::platform::tray
