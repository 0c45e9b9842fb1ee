/*
 * Wraps already encoded PNG images in the two icon container formats, returning the whole file as
 * bytes. The .ico is a little-endian header and a directory of fixed-size entries, followed by the
 * PNG data in directory order. The .icns is big-endian: a file header, then one typed,
 * length-prefixed record per entry.
 */
#include "icon/containers.hpp"

namespace tessarindle::tools {
namespace {

// Writes the low 16 bits, low byte first; higher bits of value are dropped.
void put_le16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_le16(out, value);
  put_le16(out, value >> 16);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> ico_file(std::span<const SquarePng> images) {
  constexpr std::uint32_t kHeader = 6, kEntry = 16;
  std::vector<std::uint8_t> out;
  put_le16(out, 0);  // reserved
  put_le16(out, 1);  // icon, not cursor
  put_le16(out, static_cast<std::uint32_t>(images.size()));
  // The first image starts right after the header and directory: with two images it is at 6 + 2 *
  // 16 = 38, the second at 38 plus the first PNG's size.
  auto offset = kHeader + kEntry * static_cast<std::uint32_t>(images.size());
  for (const auto& image : images) {
    const auto side = static_cast<std::uint8_t>(image.size == 256 ? 0 : image.size);  // 0 stands for 256
    out.insert(out.end(), {side, side, 0, 0});  // width, height, no palette, reserved
    put_le16(out, 1);                           // colour planes
    put_le16(out, 32);                          // bits a pixel
    put_le32(out, static_cast<std::uint32_t>(image.png.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  // Appended in the directory's order, so each entry's running offset points at its own data.
  for (const auto& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
  return out;
}

std::vector<std::uint8_t> icns_file(std::span<const IcnsEntry> entries) {
  std::vector<std::uint8_t> body;
  for (const auto& entry : entries) {
    body.insert(body.end(), entry.type.begin(), entry.type.end());
    // The length counts the 8-byte type and length fields too: a 1000-byte PNG gives 1008.
    put_be32(body, static_cast<std::uint32_t>(8 + entry.png.size()));
    body.insert(body.end(), entry.png.begin(), entry.png.end());
  }
  std::vector<std::uint8_t> out = {'i', 'c', 'n', 's'};
  // The total length likewise includes this 8-byte "icns" header.
  put_be32(out, static_cast<std::uint32_t>(8 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace tessarindle::tools
