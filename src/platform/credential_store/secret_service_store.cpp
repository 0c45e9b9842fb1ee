/*
 * Stores secrets through the Secret Service with libsecret, one item per service and account pair.
 * Each read, write or remove makes its own BoundedCall and connects with the refusing service
 * class. It then builds the two lookup attributes, runs one asynchronous step and finishes it, all
 * under that call's deadline. Failures come back as text from BoundedCall::failure.
 */
#include "platform/credential_store/secret_service_store.hpp"

#include <libsecret/secret.h>

#include "platform/credential_store/bounded_call.hpp"
#include "platform/credential_store/refusing_service.hpp"

namespace tessarindle::platform::credential_store {
namespace {

constexpr const char* kTextType = "text/plain";

// Ours: the service name and the account name of each secret.
const SecretSchema kSchema = [] {
  // Value-initialized, so the attribute entries after the two set here have null names, which end
  // the attribute list.
  SecretSchema schema{};
  schema.name = "com.tessarindle.upload";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}();

// Deleters that let unique_ptr release the GLib objects on every return path.
template <class T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, Unref<SecretService>>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, TableUnref>;

std::expected<ServicePtr, std::string> connect(BoundedCall& call) {
  // SECRET_SERVICE_OPEN_SESSION sets up the session that carries secret values, within the same
  // deadline as the step that follows.
  GAsyncResult* opened = call.step([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_open(refusing_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, done, data);
  });
  GError* error = nullptr;
  ServicePtr service(secret_service_open_finish(opened, &error));
  if (!service) return std::unexpected(call.failure(error));
  return service;
}

class SecretServiceEntry final : public Entry {
 public:
  SecretServiceEntry(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)) {}

  std::expected<std::optional<std::string>, std::string> read() override {
    BoundedCall call;
    auto service = connect(call);
    if (!service) return std::unexpected(service.error());
    const auto attributes = this->attributes();
    // Capturing by reference works because step() waits for the callback before it returns.
    GAsyncResult* found = call.step([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
      secret_service_lookup(service->get(), &kSchema, attributes.get(), cancellable, done, data);
    });
    GError* error = nullptr;
    const ValuePtr value(secret_service_lookup_finish(service->get(), found, &error));
    // A lookup that matches nothing gives a null value and no error. So the error is checked
    // first, and a missing value means no secret.
    if (error) return std::unexpected(call.failure(error));
    if (!value) return std::nullopt;
    // Only secrets stored as text/plain, as write() stores them, are read back.
    if (std::string_view(secret_value_get_content_type(value.get())) != kTextType) {
      return std::unexpected("the stored secret is not text");
    }
    gsize length = 0;
    // Copied with its length, so embedded null bytes are kept.
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  std::expected<void, std::string> write(std::string_view secret) override {
    BoundedCall call;
    auto service = connect(call);
    if (!service) return std::unexpected(service.error());
    const auto attributes = this->attributes();
    const ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kTextType));
    // The item label joins both names with one space, e.g. "mail alice".
    const std::string label = service_ + " " + account_;
    GAsyncResult* stored = call.step([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
      secret_service_store(service->get(), &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                           value.get(), cancellable, done, data);
    });
    GError* error = nullptr;
    if (!secret_service_store_finish(service->get(), stored, &error)) return std::unexpected(call.failure(error));
    return {};
  }

  std::expected<Removal, std::string> remove() override {
    BoundedCall call;
    auto service = connect(call);
    if (!service) return std::unexpected(service.error());
    const auto attributes = this->attributes();
    GAsyncResult* cleared = call.step([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
      secret_service_clear(service->get(), &kSchema, attributes.get(), cancellable, done, data);
    });
    GError* error = nullptr;
    // False without an error means nothing matched the attributes, which is reported as NoEntry.
    const bool removed = secret_service_clear_finish(service->get(), cleared, &error);
    if (error) return std::unexpected(call.failure(error));
    return removed ? Removal::Removed : Removal::NoEntry;
  }

 private:
  // Builds a new table on each call, freed by AttributesPtr; the names must match those in
  // kSchema.
  AttributesPtr attributes() const {
    return AttributesPtr(
        secret_attributes_build(&kSchema, "service", service_.c_str(), "account", account_.c_str(), nullptr));
  }

  std::string service_;
  std::string account_;
};

}  // namespace

// Opening contacts nothing; an entry reaches the service only when it is read, written or removed.
std::expected<std::unique_ptr<Entry>, std::string> SecretServiceStore::open(std::string_view service,
                                                                            std::string_view account) {
  return std::make_unique<SecretServiceEntry>(std::string(service), std::string(account));
}

}  // namespace tessarindle::platform::credential_store
