#include "platform/tray/xembed_icon.hpp"

#include "platform/tray/menu_choice.hpp"

// GtkStatusIcon is deprecated in GTK 3 and is still the way into an XEmbed
// tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tessarindle::platform::tray {
namespace {

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY: return MouseButton::Left;
    case GDK_BUTTON_MIDDLE: return MouseButton::Middle;
    case GDK_BUTTON_SECONDARY: return MouseButton::Right;
    default: return std::nullopt;
  }
}

}  // namespace

XembedIcon::XembedIcon(const IconSpec& spec)
    : id_(spec.id), title_(spec.title), tooltip_(spec.tooltip), on_icon_(spec.on_icon) {
  GBytes* bytes = g_bytes_new(spec.image.rgba.data(), spec.image.rgba.size());
  pixbuf_.reset(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, spec.image.width, spec.image.height,
                                          spec.image.width * 4));
  g_bytes_unref(bytes);

  menu_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  for (const auto& item : spec.menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    connect_choice(entry, "activate", item.id, spec.on_menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  gtk_widget_show_all(menu_);
}

XembedIcon::~XembedIcon() {
  if (status_icon_ != nullptr) {
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    gtk_status_icon_set_visible(status_icon_, FALSE);
    g_object_unref(status_icon_);
  }
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void XembedIcon::set_visible(bool visible) {
  if (status_icon_ != nullptr) {
    gtk_status_icon_set_visible(status_icon_, visible);
  } else if (visible) {
    create_status_icon();
  }
}

// GTK's status icon is visible from birth: its window asks the tray to embed
// it at once. So it is made only when it is to be shown, never made and
// hidden in one go: the tray would then embed the window that was hidden
// after GTK had made another, while GTK waited for that one's size, and
// GTK's count of the waits would go wrong.
void XembedIcon::create_status_icon() {
  status_icon_ = gtk_status_icon_new_from_pixbuf(pixbuf_.get());
  gtk_status_icon_set_title(status_icon_, title_.c_str());
  gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
  g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(button_pressed), this);
  g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(button_released), this);
  g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(menu_asked), this);
}

void XembedIcon::report(IconEventKind kind, const GdkEventButton& event, std::optional<ButtonState> state) const {
  const auto button = button_of(event.button);
  if (!button || !on_icon_) return;
  GdkRectangle area{};
  gtk_status_icon_get_geometry(status_icon_, nullptr, &area, nullptr);
  on_icon_({.kind = kind,
            .icon_id = id_,
            .position = {int(event.x_root), int(event.y_root)},
            .icon_rect = {area.x, area.y, area.width, area.height},
            .button = button,
            .state = state});
}

gboolean XembedIcon::button_pressed(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  const auto* icon = static_cast<const XembedIcon*>(self);
  if (event->type == GDK_BUTTON_PRESS) icon->report(IconEventKind::Click, *event, ButtonState::Down);
  if (event->type == GDK_2BUTTON_PRESS) icon->report(IconEventKind::DoubleClick, *event, std::nullopt);
  return FALSE;  // the right button goes on to "popup-menu"
}

gboolean XembedIcon::button_released(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  static_cast<const XembedIcon*>(self)->report(IconEventKind::Click, *event, ButtonState::Up);
  return FALSE;
}

void XembedIcon::menu_asked(GtkStatusIcon*, guint, guint, gpointer self) {
  gtk_menu_popup_at_pointer(GTK_MENU(static_cast<XembedIcon*>(self)->menu_), nullptr);
}

}  // namespace tessarindle::platform::tray

G_GNUC_END_IGNORE_DEPRECATIONS
