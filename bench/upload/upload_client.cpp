/*
 * Times one upload_with_retries call from inside the child process and prints the numbers the
 * parent parses from its pipe.
 */
#include "upload_client.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "platform/http/client.hpp"
#include "services/upload_service.hpp"

namespace bench {
namespace {

// VmRSS from /proc/self/status, in KiB; 0 when it cannot be read.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // substr(6) drops "VmRSS:", and stol skips the spaces and stops at " kB", so "VmRSS:   12345
    // kB" gives 12345.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace

int run_upload_client(const std::string& base_url, const std::string& path) {
  auto client = tessarindle::platform::http::Client::create();
  if (!client) {
    std::fprintf(stderr, "client: %s\n", client.error().c_str());
    return 1;
  }
  // The client is already built at this point, so its setup counts in the baseline and not as
  // upload memory.
  const long baseline = resident_kib();
  const auto start = std::chrono::steady_clock::now();
  const auto result = tessarindle::services::upload_service::upload_with_retries(path, *client, base_url, "bench-token", std::nullopt);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "upload: %s\n", result.error().message().c_str());
    return 1;
  }
  // Only standard output reaches the parent's pipe; the error messages above go to the inherited
  // standard error instead.
  std::printf("%ld %.6f %llu\n", baseline, seconds, static_cast<unsigned long long>(result->size_bytes));
  return 0;
}

}  // namespace bench
