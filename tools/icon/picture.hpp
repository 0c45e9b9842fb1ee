// The program's picture: a blue square with rounded corners carrying a white
// mark of five half-discs that grow from left to right.
#pragma once

#include <cstdint>
#include <vector>

namespace tessarindle::tools {

// The picture `size` pixels square as RGBA, 8 bits a channel, rows from the
// top, colour not premultiplied by alpha; anti-aliased by supersampling.
std::vector<std::uint8_t> draw_picture(unsigned size);

}  // namespace tessarindle::tools
