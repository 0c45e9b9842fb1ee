// A store of secrets, one per entry, addressed by service name and account
// name. "No entry" is a normal answer, distinct from an error.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/seam.hpp"

namespace tessarindle::platform::credential_store {

enum class Removal { Removed, NoEntry };

// One opened entry; what it answers may depend on the handle's life.
class Entry {
 public:
  virtual ~Entry() = default;
  // The stored secret, or nullopt when there is no entry.
  virtual std::expected<std::optional<std::string>, std::string> read() = 0;
  virtual std::expected<void, std::string> write(std::string_view secret) = 0;
  virtual std::expected<Removal, std::string> remove() = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual std::expected<std::unique_ptr<Entry>, std::string> open(std::string_view service,
                                                                  std::string_view account) = 0;
};

// The store the program uses: the in-memory store, which keeps nothing
// beyond an entry's handle, unless an Override is alive.
Store& current();

// While alive, current() answers with `store` (tests). Overrides nest.
class Override : public system::Seam<Store*>::Override {
 public:
  explicit Override(Store& store);
};

}  // namespace tessarindle::platform::credential_store
