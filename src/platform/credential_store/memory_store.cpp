/*
 * Keeps each secret in the entry object itself. open ignores the service and account, so two
 * entries opened with the same names do not share a secret.
 */
#include "platform/credential_store/memory_store.hpp"

namespace tessarindle::platform::credential_store {
namespace {

class MemoryEntry final : public Entry {
 public:
  std::expected<std::optional<std::string>, std::string> read() override { return secret_; }

  std::expected<void, std::string> write(std::string_view secret) override {
    secret_ = std::string(secret);
    return {};
  }

  std::expected<Removal, std::string> remove() override {
    // Removing from an entry never written, or already removed, reports NoEntry.
    if (!secret_) return Removal::NoEntry;
    secret_.reset();
    return Removal::Removed;
  }

 private:
  std::optional<std::string> secret_;
};

}  // namespace

std::expected<std::unique_ptr<Entry>, std::string> MemoryStore::open(std::string_view, std::string_view) {
  return std::make_unique<MemoryEntry>();
}

}  // namespace tessarindle::platform::credential_store
