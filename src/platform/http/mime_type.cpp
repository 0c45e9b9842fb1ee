// is_valid_mime_type: media-type = type "/" subtype *( OWS ";" OWS parameter ),
// parameter = token "=" ( token / quoted-string ) (RFC 9110, section 8.3.1).

#include <cstddef>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/http/http_syntax.hpp"

namespace tessarindle::platform::http {

namespace {

// Walks the text once from the front. Each method consumes what it matches and leaves pos_ where
// it stopped, so calls can be chained. A failed take or token leaves pos_ where it was, but
// quoted_string may already have consumed part of the text when it fails.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  bool take(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool token() {
    const std::size_t start = pos_;
    while (!at_end() && is_tchar(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  void whitespace() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // quoted-string = DQUOTE *( qdtext / quoted-pair ) DQUOTE
  bool quoted_string() {
    if (!take('"')) return false;
    while (!at_end()) {
      // The character is consumed before it is tested, so when this returns true pos_ is already
      // past the closing quote.
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c == '\\') {
        // A backslash needs one more quotable character after it; a backslash as the last
        // character of the text fails.
        if (at_end() || !is_quotable(static_cast<unsigned char>(text_[pos_++]))) return false;
      } else if (!is_quotable(c)) {
        return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

 private:
  // HTAB, SP, visible ASCII and obs-text.
  static bool is_quotable(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool is_valid_mime_type(std::string_view text) {
  Scanner scan(text);
  // For example, "text/plain; charset=utf-8" gets past this line at "text/plain", and the loop
  // then reads the one parameter.
  if (!scan.token() || !scan.take('/') || !scan.token()) return false;
  // Each round needs a ';', so trailing white space such as "text/plain " fails at take(';'). A
  // type with no parameters skips the loop.
  while (!scan.at_end()) {
    scan.whitespace();
    if (!scan.take(';')) return false;
    scan.whitespace();
    if (!scan.token() || !scan.take('=')) return false;
    // For "a=", the empty token fails and quoted_string finds no opening quote, so the value is
    // refused.
    if (!scan.token() && !scan.quoted_string()) return false;
  }
  return true;
}

}  // namespace tessarindle::platform::http
