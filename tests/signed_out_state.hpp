// What tests of the sign-in and sign-out paths start from: a state that talks
// to a given backend.
#pragma once

#include <string>

#include "state.hpp"

namespace tessarindle::test_support {

inline AppState state_for(const std::string& base_url) {
  AppState s;
  s.http_client = *platform::http::Client::create();
  s.api_base_url = base_url;
  return s;
}

}  // namespace tessarindle::test_support
