// The program's picture as compiled-in RGBA pixels (8 bits a channel, rows
// from the top), generated at build time by tools/draw_icon.
#pragma once

#include <cstdint>

namespace tessarindle::context {

inline constexpr unsigned kWindowIconSide = 32;
inline constexpr unsigned kTrayIconSide = 512;

extern const std::uint8_t kWindowIconPixels[kWindowIconSide * kWindowIconSide * 4];
extern const std::uint8_t kTrayIconPixels[kTrayIconSide * kTrayIconSide * 4];

}  // namespace tessarindle::context
