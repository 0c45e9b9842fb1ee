// The in-memory credential store in place of the desktop's while alive, so a
// test's secrets never reach the user's keyring.
#pragma once

#include "platform/credential_store/memory_store.hpp"
#include "platform/credential_store/store.hpp"

namespace tessarindle::test_support {

class MemorySecrets {
 private:
  platform::credential_store::MemoryStore memory_;
  platform::credential_store::Override use_{memory_};
};

}  // namespace tessarindle::test_support
