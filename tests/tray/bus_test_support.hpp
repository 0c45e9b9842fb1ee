// What the tray tests share: the default main context spun until something
// happens, asynchronous D-Bus calls made from the test's own connection
// (the icon answers on the same thread), and a fake StatusNotifierWatcher.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessarindle::platform::tray::test_support {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// Spins the default main context until `done` holds or a generous deadline
// passes; tells whether it holds.
inline bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A tick, so that the wait looks at `done` and the clock now and then.
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// A connection of the test's own to the bus at `address`.
inline Connection connect_to(const std::string& address) {
  return Connection(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

struct CallError {
  std::string name;  // the D-Bus error name
  std::string message;
};

// Calls `method` and spins the main loop until the answer comes.
inline std::expected<Variant, CallError> call(GDBusConnection* connection, const std::string& destination,
                                              const char* path, const char* interface, const char* method,
                                              GVariant* arguments) {
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
    GError* error = nullptr;
  } outcome;
  g_dbus_connection_call(
      connection, destination.c_str(), path, interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &out->error);
        out->done = true;
      },
      &outcome);
  spin_until([&] { return outcome.done; });
  if (outcome.reply != nullptr) return Variant(outcome.reply);
  if (outcome.error == nullptr) return std::unexpected(CallError{"", "no answer"});
  gchar* name = g_dbus_error_get_remote_error(outcome.error);
  CallError error{name != nullptr ? name : "", outcome.error->message};
  g_free(name);
  g_error_free(outcome.error);
  return std::unexpected(std::move(error));
}

// org.kde.StatusNotifierWatcher on a connection of its own: records each
// RegisterStatusNotifierItem argument and answers as told.
class FakeWatcher {
 public:
  enum class Answer { Accept, Refuse, Never };

  // Returns once the watcher owns the name (replacing the owner when
  // `replace`); it lets a later watcher replace it.
  FakeWatcher(const std::string& address, Answer answer, bool replace = false);
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  bool owns_name() const { return owns_name_; }
  const std::vector<std::string>& registered() const { return registered_; }
  // Leaves the bus at once, as a watcher that crashes does.
  void vanish();

 private:
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  Answer answer_;
  Connection connection_;
  guint object_ = 0;
  guint owner_ = 0;
  bool owns_name_ = false;
  std::vector<std::string> registered_;
  std::vector<GDBusMethodInvocation*> unanswered_;
};

}  // namespace tessarindle::platform::tray::test_support
