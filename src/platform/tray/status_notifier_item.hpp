// The icon as an org.kde.StatusNotifierItem object on a D-Bus connection:
// its read-only properties, and the three activation methods reported as
// button releases (Activate the left button, SecondaryActivate the middle,
// ContextMenu the right; Scroll is taken and ignored).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray/gobject_ptr.hpp"
#include "platform/tray/tray.hpp"

namespace tessarindle::platform::tray {

struct ItemLook {
  std::string id;
  std::string title;
  std::string tooltip;
  int width = 0, height = 0;
  std::vector<std::uint8_t> argb;  // network byte order
  std::string menu_path;           // a com.canonical.dbusmenu object on the same connection
};

class StatusNotifierItem {
 public:
  static constexpr const char* kPath = "/StatusNotifierItem";

  static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> export_item(
      GDBusConnection* bus, ItemLook look, std::function<void(const IconEvent&)> on_icon);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

 private:
  StatusNotifierItem(GDBusConnection* bus, ItemLook look, std::function<void(const IconEvent&)> on_icon);

  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                GError** error, gpointer self);

  GObjectPtr<GDBusConnection> bus_;
  ItemLook look_;
  std::function<void(const IconEvent&)> on_icon_;
  guint registration_ = 0;
};

}  // namespace tessarindle::platform::tray
