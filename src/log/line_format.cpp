/*
 * Builds the text of log lines. append_line writes the head through append_head, then the code and
 * the fields, each after one space. append_head keeps a per-thread cache of the date-and-seconds
 * text, so lines within one second only rewrite the six microsecond digits. A text field is either
 * copied raw or quoted with escapes, depending on its name.
 */
#include "log/line_format.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <variant>

namespace tessarindle::log {
namespace {

// Indexed by the level's numeric value. Every entry must be exactly five characters, because
// append_head copies five bytes without reading the size.
constexpr std::array<std::string_view, 5> kLevelText = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};

// Bytes that a quoted value cannot copy as they are: the C0 controls, DEL, the
// quote, the backslash, and 0xC2, the lead byte of the C1 controls U+0080..U+009F.
constexpr std::array<bool, 256> kQuotedSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = t[0x7f] = t[0xc2] = true;
  return t;
}();

// Writes v as two decimal digits, so v must be below 100; 7 becomes "07".
inline char* put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// Rounds toward negative infinity, where C++ division truncates. floor_div(-7, 2): q = -3, the
// remainder -1 is nonzero and the signs differ, so the result is -4.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// "YYYY-MM-DDTHH:MM:SS." for one second since 1970, cached per thread: lines
// of the same second only add their microseconds.
struct SecondText {
  std::int64_t second = INT64_MIN;
  std::uint8_t size = 0;
  char text[40];
};

void render_second(SecondText& out, std::int64_t second) {
  // A second of -1 gives days -1 and of_day 86399, which is 23:59:59 on the day before 1970-01-01.
  // Truncating division would give day 0 and a negative of_day.
  const std::int64_t days = floor_div(second, 86'400);
  const auto of_day = static_cast<unsigned>(second - days * 86'400);
  // Days to civil date (H. Hinnant's algorithm, proleptic Gregorian calendar).
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);

  char* p = out.text;
  // Years 0 to 9999 come out as four zero-padded digits, so year 5 is "0005". Other years take as
  // many digits as to_chars needs, with a minus sign below zero; 20 characters fit any int64.
  if (year >= 0 && year <= 9999) {
    const auto y = static_cast<unsigned>(year);
    p = put2(p, y / 100);
    p = put2(p, y % 100);
  } else {
    p = std::to_chars(p, out.text + 20, year).ptr;
  }
  *p++ = '-';
  p = put2(p, month);
  *p++ = '-';
  p = put2(p, day);
  *p++ = 'T';
  p = put2(p, of_day / 3600);
  *p++ = ':';
  p = put2(p, of_day / 60 % 60);
  *p++ = ':';
  p = put2(p, of_day % 60);
  *p++ = '.';
  out.second = second;
  out.size = static_cast<std::uint8_t>(p - out.text);
}

// Time, one space, the level in five characters.
void append_head(std::string& out, std::int64_t unix_micros, Level level) {
  thread_local SecondText cache;
  // Floor division keeps micros in 0..999999 for times before 1970 too: -1 microsecond is second
  // -1 and micros 999999.
  const std::int64_t second = floor_div(unix_micros, 1'000'000);
  auto micros = static_cast<unsigned>(unix_micros - second * 1'000'000);
  // Re-renders only when the second changes; the cache is thread_local, so threads never share it.
  if (second != cache.second) render_second(cache, second);

  char head[64];
  std::memcpy(head, cache.text, cache.size);
  char* p = head + cache.size;
  for (int i = 5; i >= 0; --i) {
    p[i] = static_cast<char>('0' + micros % 10);
    micros /= 10;
  }
  p += 6;
  *p++ = 'Z';
  *p++ = ' ';
  const std::string_view word = kLevelText[static_cast<std::size_t>(level)];
  std::memcpy(p, word.data(), 5);
  p += 5;
  out.append(head, static_cast<std::size_t>(p - head));
}

void append_hex_escape(std::string& out, unsigned code) {
  char buf[16] = {'\\', 'u', '{'};
  char* p = std::to_chars(buf + 3, buf + sizeof buf, code, 16).ptr;
  *p++ = '}';
  out.append(buf, static_cast<std::size_t>(p - buf));
}

// The text in double quotes, escaped as Rust's escape_debug does for the
// characters the layout names: \" \\ \t \r \n, any other control as \u{hex}.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  // run marks the first byte not yet copied. Ordinary bytes are passed over and copied in one
  // append when an escape or the end is reached.
  const char* run = p;
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (!kQuotedSpecial[c]) {
      ++p;
      continue;
    }
    if (c == 0xc2) {
      const bool c1 = p + 1 < end && static_cast<unsigned char>(p[1]) >= 0x80 &&
                      static_cast<unsigned char>(p[1]) <= 0x9f;
      if (!c1) {
        ++p;
        continue;
      }
      out.append(run, static_cast<std::size_t>(p - run));
      append_hex_escape(out, static_cast<unsigned char>(p[1]));
      p += 2;
      run = p;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    switch (c) {
      case '\t': out.append("\\t", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      default: append_hex_escape(out, c); break;
    }
    ++p;
    run = p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
}

template <class Int>
void append_number(std::string& out, Int n) {
  char buf[24];
  char* p = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, static_cast<std::size_t>(p - buf));
}

void append_field(std::string& out, const Field& field) {
  const bool second_message = field.name == "message";
  if (!second_message) {
    out.append(field.name);
    out.push_back('=');
  }
  if (const auto* text = std::get_if<std::string_view>(&field.value)) {
    // Text of "message", "error" and "body" is copied without quotes or escapes. Any other text
    // field is quoted, e.g. user="a b".
    if (second_message || field.name == "error" || field.name == "body") {
      out.append(*text);
    } else {
      append_quoted(out, *text);
    }
  } else if (const auto* n = std::get_if<std::int64_t>(&field.value)) {
    append_number(out, *n);
  } else {
    append_number(out, std::get<std::uint64_t>(field.value));
  }
}

}  // namespace

void append_line(std::string& out, std::int64_t unix_micros, Level level, std::string_view code,
                 std::initializer_list<Field> fields) {
  append_head(out, unix_micros, level);
  if (!code.empty()) {
    out.push_back(' ');
    out.append(code);
  }
  for (const Field& field : fields) {
    out.push_back(' ');
    append_field(out, field);
  }
  out.push_back('\n');
}

std::string format_line(std::int64_t unix_micros, Level level, std::string_view code,
                        std::initializer_list<Field> fields) {
  std::string line;
  line.reserve(256);
  append_line(line, unix_micros, level, code, fields);
  return line;
}

}  // namespace tessarindle::log
