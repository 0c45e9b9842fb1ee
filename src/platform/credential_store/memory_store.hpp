// A credential store that keeps nothing: each opened entry starts empty and
// what is written to it is gone when its handle is dropped.
#pragma once

#include "platform/credential_store/store.hpp"

namespace tessarindle::platform::credential_store {

class MemoryStore final : public Store {
 public:
  std::expected<std::unique_ptr<Entry>, std::string> open(std::string_view service,
                                                          std::string_view account) override;
};

}  // namespace tessarindle::platform::credential_store
