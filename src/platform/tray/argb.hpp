// The icon's image as StatusNotifierItem hosts take it: ARGB32 pixels in
// network byte order (A, R, G, B), rows from the top.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/tray/tray.hpp"

namespace tessarindle::platform::tray {

// Fails when the image is empty or its bytes are not width * height * 4.
std::expected<std::vector<std::uint8_t>, std::string> argb_network_order(const Image& image);

}  // namespace tessarindle::platform::tray
