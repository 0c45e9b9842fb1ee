/*
 * Keeps the item registered with whichever StatusNotifierWatcher is on the bus. The constructor
 * starts two things at once: an asynchronous RequestName for the item's name and a watch on the
 * watcher's name. The item is registered only when the name is owned and a watcher owner is known,
 * so whichever of name_requested and watcher_appeared comes second calls register_item. A
 * vanishing watcher cancels the registration in flight. Each cancellable lets the destructor stop
 * calls whose callbacks would otherwise reach a freed object.
 */
#include "platform/tray/watcher_registration.hpp"

#include <expected>
#include <utility>

namespace tessarindle::platform::tray {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr guint32 kDoNotQueue = 4;    // RequestName flag
constexpr guint32 kPrimaryOwner = 1;  // RequestName reply

// The result of an asynchronous call; nullopt when it was cancelled (the
// object that made it may be gone), else the reply or the error's text.
std::optional<std::expected<GVariant*, std::string>> finish(GObject* bus, GAsyncResult* result) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) return reply;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return std::nullopt;
  }
  // Leaves just the message text, without the remote error's name in front of it.
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return std::unexpected(std::move(text));
}

}  // namespace

WatcherRegistration::WatcherRegistration(GDBusConnection* bus, std::string item_name, WatcherHandlers handlers)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      item_name_(std::move(item_name)),
      handlers_(std::move(handlers)),
      name_request_(g_cancellable_new()) {
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         g_variant_new("(su)", item_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, name_request_.get(), name_requested, this);
  // GIO calls one of the two handlers after the watch starts, depending on whether the name has an
  // owner. A vanished call that comes first therefore means there was no watcher at start.
  watch_ = g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared,
                                          watcher_vanished, this, nullptr);
}

WatcherRegistration::~WatcherRegistration() {
  g_cancellable_cancel(name_request_.get());
  cancel_registration();
  g_bus_unwatch_name(watch_);
  // Sent after the request on the same connection, so the name goes even
  // when the request is still in flight; nobody waits for the answer.
  g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ReleaseName", g_variant_new("(s)", item_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

void WatcherRegistration::name_requested(GObject* bus, GAsyncResult* result, gpointer data) {
  auto outcome = finish(bus, result);
  if (!outcome) return;
  auto* self = static_cast<WatcherRegistration*>(data);
  guint32 answer = 0;
  // On an error reply, answer stays 0, which is not kPrimaryOwner. Errors and every other
  // RequestName reply therefore all end in a warning and no registration.
  if (outcome->has_value()) {
    g_variant_get(**outcome, "(u)", &answer);
    g_variant_unref(**outcome);
  }
  if (answer != kPrimaryOwner) {
    if (self->handlers_.warning) {
      self->handlers_.warning("cannot own the bus name " + self->item_name_ + " for the tray icon" +
                              (outcome->has_value() ? std::string() : ": " + outcome->error()));
    }
    return;
  }
  self->name_owned_ = true;
  if (self->watcher_owner_) self->register_item();
}

void WatcherRegistration::watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* self = static_cast<WatcherRegistration*>(data);
  self->watcher_seen_ = true;
  self->watcher_owner_ = owner;
  if (self->handlers_.appeared) self->handlers_.appeared();
  if (self->name_owned_) self->register_item();
}

void WatcherRegistration::watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<WatcherRegistration*>(data);
  // watcher_seen_ is false only before the first watch callback. The warning is therefore given
  // once, for a watcher missing at start, and not when a running watcher later goes away.
  if (!self->watcher_seen_ && self->handlers_.warning) {
    self->handlers_.warning("no StatusNotifierWatcher on the session bus: the tray icon waits for one");
  }
  self->watcher_seen_ = true;
  self->watcher_owner_.reset();
  self->cancel_registration();
  if (self->handlers_.vanished) self->handlers_.vanished();
}

void WatcherRegistration::cancel_registration() {
  if (registration_) g_cancellable_cancel(registration_.get());
  registration_.reset();
}

void WatcherRegistration::register_item() {
  // A new watcher replaces the old registration in flight rather than waiting for its answer.
  cancel_registration();
  // watcher_owner_ is always set here, because name_requested checks it and watcher_appeared sets
  // it before calling.
  registration_.reset(g_cancellable_new());
  // Sent to the watcher's unique name: the answer comes from the watcher
  // that was asked, even when another takes the name meanwhile.
  g_dbus_connection_call(bus_.get(), watcher_owner_->c_str(), "/StatusNotifierWatcher", kWatcher,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", item_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, registration_.get(), registered, this);
}

void WatcherRegistration::registered(GObject* bus, GAsyncResult* result, gpointer data) {
  auto outcome = finish(bus, result);
  if (!outcome) return;
  auto* self = static_cast<WatcherRegistration*>(data);
  // The call has finished, so there is nothing left for cancel_registration to cancel.
  self->registration_.reset();
  if (outcome->has_value()) {
    g_variant_unref(**outcome);
  } else if (self->handlers_.warning) {
    self->handlers_.warning("the StatusNotifierWatcher did not take the tray icon: " + outcome->error());
  }
}

}  // namespace tessarindle::platform::tray
