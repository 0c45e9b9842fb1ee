// The Windows .ico and the macOS .icns containers around PNG images.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tessarindle::tools {

struct SquarePng {
  unsigned size;  // pixels a side, at most 256 for .ico
  std::vector<std::uint8_t> png;
};

// An icon directory of 32-bit PNG-compressed images, in the given order.
std::vector<std::uint8_t> ico_file(std::span<const SquarePng> images);

struct IcnsEntry {
  std::string_view type;  // four characters such as "ic07"
  std::vector<std::uint8_t> png;
};

std::vector<std::uint8_t> icns_file(std::span<const IcnsEntry> entries);

}  // namespace tessarindle::tools
