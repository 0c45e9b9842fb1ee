/*
 * Supplies the expansion bounds in force and checks an archive against them. The bounds come from
 * the innermost live override, or else the defaults. The entry count is checked once, and the
 * written bytes entry by entry through a WriteBudget that keeps a running total. A charge is
 * refused when the total would overflow, pass the byte bound, or leave less than the minimum free
 * space out of what the folder had free at the start. A refused charge leaves the total as it was.
 */
#include "commands/expansion_bounds.hpp"

#include <sys/statvfs.h>

#include <cstdint>

namespace tessarindle::commands::upload {
namespace {

platform::system::Seam<ExpansionBounds>& overrides() {
  static platform::system::Seam<ExpansionBounds> seam;
  return seam;
}

// "4 GB", or "512 MB" for what is no whole number of GiB.
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kGiB = 1024 * kMiB;
  // Whole GiB print as GB and anything else as whole MiB, rounded down: 4 GiB gives "4 GB", 512
  // MiB gives "512 MB", 1.5 GiB gives "1536 MB", and under 1 MiB gives "0 MB".
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GB";
  return std::to_string(bytes / kMiB) + " MB";
}

}  // namespace

ExpansionBounds expansion_bounds() {
  const auto* replaced = overrides().innermost();
  return replaced != nullptr ? replaced->value() : ExpansionBounds{};
}

ExpansionBoundsOverride::ExpansionBoundsOverride(ExpansionBounds bounds)
    : platform::system::Seam<ExpansionBounds>::Override(overrides(), bounds) {}

std::optional<AppError> check_entry_count(const ExpansionBounds& bounds, std::uint64_t entries,
                                          const std::string& archive_path) {
  if (entries <= bounds.max_entries) return std::nullopt;
  return AppError::file(
      "Couldn't expand ZIP file: it holds more than " + std::to_string(bounds.max_entries) + " entries.",
      archive_path);
}

WriteBudget::WriteBudget(const ExpansionBounds& bounds, std::uint64_t free_bytes)
    : bounds_(bounds), free_bytes_(free_bytes) {}

std::optional<AppError> WriteBudget::charge(std::uint64_t bytes, const std::string& archive_path) {
  const std::uint64_t total = written_ + bytes;
  // The first test catches unsigned wraparound: a sum that wrapped past the top is smaller than
  // what was already written.
  if (total < written_ || total > bounds_.max_bytes) {
    return AppError::file("Couldn't expand ZIP file: its files would take more than " +
                              size_text(bounds_.max_bytes) + ".",
                          archive_path);
  }
  // The first test keeps the subtraction from wrapping. Example: with 1 GiB free and a 512 MiB
  // minimum, a total of 600 MiB leaves 424 MiB, so it is refused.
  if (total > free_bytes_ || free_bytes_ - total < bounds_.min_free_space) {
    return AppError::file("Couldn't expand ZIP file: less than " + size_text(bounds_.min_free_space) +
                              " would be left free in the temporary folder.",
                          archive_path);
  }
  // The total moves only when both checks pass, so a refused charge counts nothing.
  written_ = total;
  return std::nullopt;
}

std::uint64_t free_bytes(const std::string& folder) {
  struct statvfs st {};
  // A failed statvfs reports the largest value, which in practice leaves only the byte bound in
  // force.
  if (::statvfs(folder.c_str(), &st) != 0) return UINT64_MAX;
  // f_bavail counts blocks available to unprivileged users, in units of f_frsize.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace tessarindle::commands::upload
