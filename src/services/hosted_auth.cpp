#include "services/hosted_auth.hpp"

namespace tessarindle::services::hosted_auth {
namespace {
const Settings kBuilt{TESSARINDLE_HOSTED_AUTH_BASE_URL, TESSARINDLE_HOSTED_AUTH_API_KEY};
const Settings* current = &kBuilt;
}  // namespace

const Settings& settings() { return *current; }

Override::Override(Settings settings) : previous_(current), settings_(std::move(settings)) { current = &settings_; }
Override::~Override() { current = previous_; }

}  // namespace tessarindle::services::hosted_auth
