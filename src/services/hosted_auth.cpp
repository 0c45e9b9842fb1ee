/*
 * settings() returns the values of the innermost Override when one is alive, and otherwise kBuilt,
 * which is built from the two compile-time definitions.
 */
#include "services/hosted_auth.hpp"

namespace tessarindle::services::hosted_auth {
namespace {
const Settings kBuilt{TESSARINDLE_HOSTED_AUTH_BASE_URL, TESSARINDLE_HOSTED_AUTH_API_KEY};

platform::system::Seam<Settings>& overrides() {
  // A function-local static, so the seam exists before the first Override registers with it.
  static platform::system::Seam<Settings> seam;
  return seam;
}
}  // namespace

const Settings& settings() {
  const auto* replaced = overrides().innermost();
  return replaced != nullptr ? replaced->value() : kBuilt;
}

Override::Override(Settings settings) : platform::system::Seam<Settings>::Override(overrides(), std::move(settings)) {}

}  // namespace tessarindle::services::hosted_auth
