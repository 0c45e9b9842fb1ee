/*
 * Converts an RGBA image into ARGB bytes, after checking that its size is positive and its buffer
 * holds exactly four bytes a pixel.
 */
#include "platform/tray/argb.hpp"

#include <cstddef>

namespace tessarindle::platform::tray {

std::expected<std::vector<std::uint8_t>, std::string> argb_network_order(const Image& image) {
  if (image.width <= 0 || image.height <= 0) {
    return std::unexpected("the tray image is empty (" + std::to_string(image.width) + "x" +
                           std::to_string(image.height) + ")");
  }
  // Multiplied in size_t so large dimensions do not overflow int; 10x20 needs 800 bytes.
  const std::size_t expected_size = std::size_t(image.width) * std::size_t(image.height) * 4;
  if (image.rgba.size() != expected_size) {
    return std::unexpected("the tray image has " + std::to_string(image.rgba.size()) + " bytes, not " +
                           std::to_string(expected_size));
  }
  std::vector<std::uint8_t> argb(expected_size);
  for (std::size_t i = 0; i < expected_size; i += 4) {
    // Each pixel's alpha moves to the front: R G B A becomes A R G B.
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  return argb;
}

}  // namespace tessarindle::platform::tray
