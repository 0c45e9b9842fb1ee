/*
 * Defines a subclass of libsecret's SecretService whose prompt methods fail at once with a
 * permission-denied error. Its GType is exposed so that secret_service_open can create a service
 * of this class.
 */
#include "platform/credential_store/refusing_service.hpp"

namespace tessarindle::platform::credential_store {
namespace {

constexpr const char* kRefused = "the keyring is locked or missing, and prompting the user is not allowed";

struct RefusingService {
  SecretService parent;
};

struct RefusingServiceClass {
  SecretServiceClass parent;
};

// Registers the type and defines refusing_service_get_type, which refusing_service_type returns.
G_DEFINE_TYPE(RefusingService, refusing_service, SECRET_TYPE_SERVICE)

void refusing_service_init(RefusingService*) {}

void refusing_service_class_init(RefusingServiceClass* type) {
  auto* service = SECRET_SERVICE_CLASS(type);
  service->prompt_sync = [](SecretService*, SecretPrompt*, GCancellable*, const GVariantType*,
                            GError** error) -> GVariant* {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, kRefused);
    return nullptr;
  };
  // The asynchronous form reports the error to the callback through a GTask. prompt_finish then
  // takes it back out, returning null with the error set.
  service->prompt_async = [](SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                             GAsyncReadyCallback done, gpointer data) {
    g_task_report_new_error(self, done, data, nullptr, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", kRefused);
  };
  service->prompt_finish = [](SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
  };
}

}  // namespace

GType refusing_service_type() { return refusing_service_get_type(); }

}  // namespace tessarindle::platform::credential_store
