// PNG encoding of RGBA pixels (colour type 6, 8 bits a channel).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tessarindle::tools {

std::expected<std::vector<std::uint8_t>, std::string> encode_png(unsigned width, unsigned height,
                                                                 std::span<const std::uint8_t> rgba);

}  // namespace tessarindle::tools
