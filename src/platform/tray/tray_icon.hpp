// The icon of create_icon: one entry in the notification area at a time,
// the StatusNotifierItem while a watcher runs, else the XEmbed icon (when
// GTK has a display). Without a session bus there is only the XEmbed icon,
// and nothing of the icon touches D-Bus, its menu included.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/tray/dbus_menu.hpp"
#include "platform/tray/gobject_ptr.hpp"
#include "platform/tray/status_notifier_item.hpp"
#include "platform/tray/tray.hpp"
#include "platform/tray/watcher_registration.hpp"
#include "platform/tray/xembed_icon.hpp"

namespace tessarindle::platform::tray {

class TrayIcon final : public Icon {
 public:
  static std::expected<std::unique_ptr<TrayIcon>, std::string> create(const IconSpec& spec);

  // The XEmbed entry; null without a display.
  XembedIcon* xembed_icon() const { return xembed_.get(); }

 private:
  TrayIcon() = default;

  // The D-Bus side, absent without a session bus.
  GObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<DbusMenu> menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<XembedIcon> xembed_;
  std::unique_ptr<WatcherRegistration> registration_;
};

}  // namespace tessarindle::platform::tray
