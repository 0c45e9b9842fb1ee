/*
 * Encodes 8-bit RGBA pixels, rows from the top, as a PNG file. It checks that the buffer matches
 * the dimensions, puts a filter byte before each row and deflates the rows with zlib. It then
 * writes the signature and IHDR, IDAT and IEND chunks. A size mismatch or a zlib failure comes
 * back as an error message instead of bytes.
 */
#include "icon/png.hpp"

#include <string_view>

#include <zlib.h>

namespace tessarindle::tools {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts only the data, while the CRC covers type and data, so the CRC starts after the
// length field.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const auto start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, &out[start], static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(unsigned width, unsigned height,
                                                                 std::span<const std::uint8_t> rgba) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  // A 2 x 3 image, for example, needs exactly 2 * 4 * 3 = 24 bytes.
  if (width == 0 || height == 0 || rgba.size() != row_bytes * height) {
    return std::unexpected("pixel data does not match a " + std::to_string(width) + " x " +
                           std::to_string(height) + " image");
  }

  // Every row gets filter type 0 (none).
  std::vector<std::uint8_t> raw;
  // One extra byte per row holds that row's filter type.
  raw.reserve((row_bytes + 1) * height);
  for (std::size_t row = 0; row < height; ++row) {
    raw.push_back(0);
    const auto line = rgba.subspan(row * row_bytes, row_bytes);
    raw.insert(raw.end(), line.begin(), line.end());
  }
  // compressBound gives the worst-case output size, so the buffer has room for any input. The
  // vector is then shrunk to the bytes compress2 actually wrote.
  std::vector<std::uint8_t> compressed(compressBound(static_cast<uLong>(raw.size())));
  uLongf compressed_size = static_cast<uLongf>(compressed.size());
  if (compress2(compressed.data(), &compressed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    return std::unexpected(std::string("zlib could not compress the image"));
  }
  compressed.resize(compressed_size);

  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth, RGBA, deflate, adaptive filters, no interlace

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", compressed);
  // IEND carries no data but still gets a zero length and a CRC.
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace tessarindle::tools
