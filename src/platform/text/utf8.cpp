/*
 * Validates and repairs UTF-8 by walking the bytes one sequence at a time with sequence_at, which
 * checks the lead byte's range and each continuation byte. is_valid_utf8 stops at the first bad
 * sequence; utf8_lossy replaces it and resumes after its maximal invalid subpart.
 */
#include "platform/text/utf8.hpp"

namespace tessarindle::platform::text {
namespace {

// Length of the valid sequence starting at s[i], or 0 when the bytes there do
// not start one. `consumed` receives the length of the maximal invalid
// subpart when the sequence is invalid (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // After E0 the second byte must be at least A0, ruling out overlong forms; after ED it must be
    // at most 9F, ruling out surrogates.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the input is invalid; consumed already counts the bytes
    // that matched.
    if (i + k >= s.size()) return 0;
    const unsigned char b = byte(i + k);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    consumed = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t consumed;
    const std::size_t n = sequence_at(bytes, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t consumed;
    const std::size_t n = sequence_at(bytes, i, consumed);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Bytes E2 82 41 give consumed 2: one U+FFFD for E2 82, then 41 is copied.
      i += consumed;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view first_chars(std::string_view utf8, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < utf8.size() && chars < count; ++chars) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return utf8.substr(0, i);
}

}  // namespace tessarindle::platform::text
