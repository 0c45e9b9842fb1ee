#include "context/glob.hpp"

namespace tessarindle::context {
namespace {

// The index after the UTF-8 character that starts at `at`.
std::size_t next_char(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

bool GlobPattern::matches(std::string_view text) const {
  const std::string_view pattern = pattern_;
  constexpr auto kNone = std::string_view::npos;
  std::size_t p = 0, t = 0;
  // The last "*" seen and where in the text its run ends so far: on a
  // mismatch the run grows by one character and matching resumes after it.
  std::size_t star = kNone, star_end = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_end = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t = next_char(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != kNone) {
      p = star + 1;
      star_end = next_char(text, star_end);
      t = star_end;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tessarindle::context
