// What tests of the sign-in and sign-out paths start from: a private folder
// for the secrets and a state that talks to a given backend.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "state.hpp"

namespace tessarindle::testing {

inline std::filesystem::path make_temp_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline AppState state_for(const std::string& base_url) {
  AppState s;
  s.http_client = *platform::http::Client::create();
  s.api_base_url = base_url;
  return s;
}

}  // namespace tessarindle::testing
