/*
 * Answers current() with the store of the innermost Override still alive, or else with one
 * in-memory store that the whole program shares.
 */
#include "platform/credential_store/store.hpp"

#include "platform/credential_store/memory_store.hpp"

namespace tessarindle::platform::credential_store {
namespace {

system::Seam<Store*>& overrides() {
  static system::Seam<Store*> seam;
  return seam;
}

}  // namespace

Store& current() {
  if (const auto* replaced = overrides().innermost()) return *replaced->value();
  static MemoryStore memory;
  return memory;
}

Override::Override(Store& store) : system::Seam<Store*>::Override(overrides(), &store) {}

}  // namespace tessarindle::platform::credential_store
