// A Secret Service client that refuses every prompt the service asks for
// (unlocking a keyring, creating one): the operation fails instead of
// waiting for the user.
#pragma once

#include <libsecret/secret.h>

namespace tessarindle::platform::credential_store {

GType refusing_service_type();

}  // namespace tessarindle::platform::credential_store
