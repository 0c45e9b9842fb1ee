// The desktop's credential store: the freedesktop Secret Service (GNOME
// Keyring, KWallet, KeePassXC) through libsecret. Every call answers within
// a few seconds and never shows a prompt: a service that is missing, locked,
// hung or gone is an error.
#pragma once

#include "platform/credential_store/store.hpp"

namespace tessarindle::platform::credential_store {

class SecretServiceStore final : public Store {
 public:
  std::expected<std::unique_ptr<Entry>, std::string> open(std::string_view service,
                                                          std::string_view account) override;
};

}  // namespace tessarindle::platform::credential_store
