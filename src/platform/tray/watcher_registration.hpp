// The item's place with the org.kde.StatusNotifierWatcher: owns the item's
// well-known bus name, watches the watcher's name and registers the item
// with every watcher that takes the name (at start, later, or replacing
// another). Every D-Bus call is asynchronous; a watcher that refuses, never
// answers or goes away holds nothing up.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/tray/gobject_ptr.hpp"

namespace tessarindle::platform::tray {

struct WatcherHandlers {
  std::function<void()> appeared;  // a watcher took the name (before the item registers with it)
  std::function<void()> vanished;  // no watcher now
  std::function<void(const std::string& text)> warning;
};

class WatcherRegistration {
 public:
  WatcherRegistration(GDBusConnection* bus, std::string item_name, WatcherHandlers handlers);
  ~WatcherRegistration();
  WatcherRegistration(const WatcherRegistration&) = delete;
  WatcherRegistration& operator=(const WatcherRegistration&) = delete;

 private:
  static void name_requested(GObject* bus, GAsyncResult* result, gpointer self);
  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void registered(GObject* bus, GAsyncResult* result, gpointer self);
  void register_item();
  void cancel_registration();

  GObjectPtr<GDBusConnection> bus_;
  std::string item_name_;
  WatcherHandlers handlers_;
  GObjectPtr<GCancellable> name_request_;
  GObjectPtr<GCancellable> registration_;  // the registration in flight, if any
  bool name_owned_ = false;
  bool watcher_seen_ = false;
  std::optional<std::string> watcher_owner_;
  guint watch_ = 0;
};

}  // namespace tessarindle::platform::tray
