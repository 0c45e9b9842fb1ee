/*
 * Resolves the worker setting in force from the innermost live override, or else the defaults. A
 * count of 0 is replaced by the hardware thread count, kept at least 1 because
 * hardware_concurrency may report 0. A run size of 0 is raised to 1 byte.
 */
#include "commands/expansion_workers.hpp"

#include <algorithm>
#include <thread>

namespace tessarindle::commands::upload {
namespace {

platform::system::Seam<ExpansionWorkers>& overrides() {
  static platform::system::Seam<ExpansionWorkers> seam;
  return seam;
}

}  // namespace

ExpansionWorkers expansion_workers() {
  const auto* replaced = overrides().innermost();
  ExpansionWorkers workers = replaced != nullptr ? replaced->value() : ExpansionWorkers{};
  if (workers.count == 0) workers.count = std::max(1u, std::thread::hardware_concurrency());
  workers.run_bytes = std::max<std::uint64_t>(1, workers.run_bytes);
  return workers;
}

ExpansionWorkersOverride::ExpansionWorkersOverride(ExpansionWorkers workers)
    : platform::system::Seam<ExpansionWorkers>::Override(overrides(), workers) {}

}  // namespace tessarindle::commands::upload
