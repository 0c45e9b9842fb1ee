// What one zip expansion may write: bounds on its entries, on the bytes it
// writes and on the free space it leaves in the temporary folder. They stop
// a small hostile archive (a "zip bomb") from filling the disk; no archive of
// a user's documents comes near them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error.hpp"
#include "platform/system/seam.hpp"

namespace tessarindle::commands::upload {

inline constexpr std::uint64_t kMaxArchiveEntries = 100'000;
inline constexpr std::uint64_t kMaxExpansionBytes = 4ull << 30;
// The free space an expansion leaves in the temporary folder at the least.
inline constexpr std::uint64_t kMinFreeSpaceLeft = 512ull << 20;

struct ExpansionBounds {
  std::uint64_t max_entries = kMaxArchiveEntries;
  std::uint64_t max_bytes = kMaxExpansionBytes;
  std::uint64_t min_free_space = kMinFreeSpaceLeft;
};

// The bounds in force: the constants above, or a test's override.
ExpansionBounds expansion_bounds();

// While alive, expansions use the given bounds (tests only).
class ExpansionBoundsOverride : public platform::system::Seam<ExpansionBounds>::Override {
 public:
  explicit ExpansionBoundsOverride(ExpansionBounds bounds);
};

// The File error of an archive of `entries` entries, none when it is within the bound.
std::optional<AppError> check_entry_count(const ExpansionBounds& bounds, std::uint64_t entries,
                                          const std::string& archive_path);

// The bytes one expansion may still write, counted entry by entry.
class WriteBudget {
 public:
  // `free_bytes`: what the temporary folder has free as the expansion starts.
  WriteBudget(const ExpansionBounds& bounds, std::uint64_t free_bytes);

  // Counts `bytes` more; the File error that stops the expansion when the
  // total would pass a bound, and then counts nothing.
  std::optional<AppError> charge(std::uint64_t bytes, const std::string& archive_path);

 private:
  ExpansionBounds bounds_;
  std::uint64_t free_bytes_;
  std::uint64_t written_ = 0;
};

// What the file system holding `folder` has free for this user; without an
// answer, no bound.
std::uint64_t free_bytes(const std::string& folder);

}  // namespace tessarindle::commands::upload
