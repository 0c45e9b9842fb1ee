#include "platform/credential_store/store.hpp"

#include <atomic>

#include "platform/credential_store/memory_store.hpp"

namespace tessarindle::platform::credential_store {
namespace {

std::atomic<Store*> overriding{nullptr};

}  // namespace

Store& current() {
  if (Store* store = overriding.load(std::memory_order_acquire)) return *store;
  static MemoryStore memory;
  return memory;
}

Override::Override(Store& store) : previous_(overriding.exchange(&store, std::memory_order_acq_rel)) {}

Override::~Override() { overriding.store(previous_, std::memory_order_release); }

}  // namespace tessarindle::platform::credential_store
