/*
 * Builds the TrayIcon after converting the image. When the session bus cannot be reached, it falls
 * back to an XEmbed-only icon. Otherwise it exports the dbusmenu menu and the StatusNotifierItem
 * on that bus, adds an unshown XEmbed icon when GTK has a display, and waits until the menu
 * answers before registering with the watcher. The watcher handlers hide the XEmbed icon when a
 * watcher appears and show it when none runs.
 */
#include <unistd.h>

#include <utility>

#include "platform/tray/argb.hpp"
#include "platform/tray/tray_icon.hpp"

namespace tessarindle::platform::tray {

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(const IconSpec& spec) {
  auto argb = argb_network_order(spec.image);
  if (!argb) return std::unexpected(argb.error());
  // This is checked before the bus because both the fallback path and the optional XEmbed icon
  // depend on it.
  const bool has_display = gdk_display_get_default() != nullptr;
  std::unique_ptr<TrayIcon> icon(new TrayIcon());
  GError* error = nullptr;
  // The session bus connection that libdbusmenu exports the menu on too.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    const std::string cause = error->message;
    g_error_free(error);
    // The XEmbed tray needs no bus: the icon sits there for the whole run.
    if (!has_display) return std::unexpected("no session bus for the tray icon: " + cause);
    icon->xembed_ = std::make_unique<XembedIcon>(spec);
    icon->xembed_->set_visible(true);
    if (spec.on_warning) spec.on_warning("no session bus (" + cause + "): the tray icon is in the XEmbed tray only");
    return icon;
  }
  icon->bus_.reset(bus);
  icon->menu_ = std::make_unique<DbusMenu>(spec.menu, spec.on_menu);
  auto item = StatusNotifierItem::export_item(bus,
                                              {.id = spec.id,
                                               .title = spec.title,
                                               .tooltip = spec.tooltip,
                                               .width = spec.image.width,
                                               .height = spec.image.height,
                                               .argb = std::move(*argb),
                                               .menu_path = DbusMenu::kPath},
                                              spec.on_icon);
  if (!item) return std::unexpected(item.error());
  icon->item_ = std::move(*item);
  // The XEmbed icon is made but not shown here: its GTK icon is created only on set_visible(true),
  // which the vanished handler calls.
  if (has_display) icon->xembed_ = std::make_unique<XembedIcon>(spec);

  // Each item a name of its own: org.kde.StatusNotifierItem-<pid>-<n>.
  static int items_made = 0;
  // The counter is per process and never reset. With pid 4242 the first icon is
  // org.kde.StatusNotifierItem-4242-1 and the second ends in -2.
  std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++items_made);
  XembedIcon* xembed = icon->xembed_.get();
  TrayIcon* self = icon.get();
  // The raw self and xembed pointers are used later from the main loop. registration_ is the last
  // member, so it is destroyed first, and the menu's destructor cancels a ready call that has not
  // yet run.
  icon->menu_->when_exported(bus, [self, xembed, name = std::move(name), warning = spec.on_warning]() mutable {
    self->registration_ = std::make_unique<WatcherRegistration>(
        self->bus_.get(), std::move(name),
        WatcherHandlers{.appeared = [xembed] { if (xembed) xembed->set_visible(false); },
                        .vanished = [xembed] { if (xembed) xembed->set_visible(true); },
                        .warning = std::move(warning)});
  });
  return icon;
}

std::expected<std::unique_ptr<Icon>, std::string> create_icon(IconSpec spec) {
  auto icon = TrayIcon::create(spec);
  if (!icon) return std::unexpected(icon.error());
  return std::unique_ptr<Icon>(std::move(*icon));
}

}  // namespace tessarindle::platform::tray
