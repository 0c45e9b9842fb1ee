#include "platform/zip/entry_name.hpp"

#include <zlib.h>

#include <array>
#include <optional>

#include "platform/text/utf8.hpp"
#include "platform/zip/bytes.hpp"
#include "platform/zip/entry_path.hpp"

namespace tessarindle::platform::zip {
namespace {

constexpr std::uint16_t kUtf8Flag = 1 << 11;
constexpr std::uint16_t kUnicodePathId = 0x7075;

// Bytes 0x80 to 0xFF of IBM code page 437; the lower half is ASCII.
constexpr std::array<std::string_view, 128> kCodePage437 = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

std::string from_code_page_437(std::string_view stored) {
  std::string out;
  out.reserve(stored.size() * 2);
  for (const char c : stored) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out += kCodePage437[byte - 0x80];
    }
  }
  return out;
}

// The name an Info-ZIP Unicode Path field gives (version 1, the CRC-32 of
// the stored name, the name in UTF-8); none when there is none, when it was
// written for another stored name or is not UTF-8, or when it names a folder
// where the stored name names a file, or the other way round: the entry stays
// what it was stored as.
std::optional<std::string_view> unicode_path(std::string_view stored, std::span<const unsigned char> extra) {
  const auto field = extra_field(extra, kUnicodePathId);
  if (!field || field->size() < 5 || (*field)[0] != 1) return std::nullopt;
  const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()));
  if (crc != le32(field->data() + 1)) return std::nullopt;
  const std::string_view name(reinterpret_cast<const char*>(field->data() + 5), field->size() - 5);
  if (!text::is_valid_utf8(name) || is_directory_name(name) != is_directory_name(stored)) return std::nullopt;
  return name;
}

}  // namespace

std::string decode_entry_name(std::string_view stored, std::uint16_t flags, std::span<const unsigned char> extra) {
  if ((flags & kUtf8Flag) != 0) return text::utf8_lossy(stored);
  if (const auto name = unicode_path(stored, extra)) return std::string(*name);
  if (text::is_valid_utf8(stored)) return std::string(stored);
  return from_code_page_437(stored);
}

}  // namespace tessarindle::platform::zip
