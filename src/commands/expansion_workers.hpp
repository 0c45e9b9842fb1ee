// How one zip expansion shares its entries between workers: how many it uses
// at most (one per core) and how much compressed content a run of entries
// that one worker takes holds (an archive smaller than one run is written by
// one worker). Tests and the benchmark set them; the program never does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system/seam.hpp"

namespace tessarindle::commands::upload {

inline constexpr std::uint64_t kRunBytes = 4 << 20;

struct ExpansionWorkers {
  std::size_t count = 0;  // 0: one per core
  std::uint64_t run_bytes = kRunBytes;
};

// The setting in force, `count` worked out.
ExpansionWorkers expansion_workers();

// While alive, expansions use `workers` (tests and the benchmark).
class ExpansionWorkersOverride : public platform::system::Seam<ExpansionWorkers>::Override {
 public:
  explicit ExpansionWorkersOverride(ExpansionWorkers workers);
};

}  // namespace tessarindle::commands::upload
