// A backend's answer written as a fuzz input: the status alone on the first
// line (one to three digits), then the body. An input without that line is
// the whole body of a 200 answer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/client.hpp"

namespace tessarindle::fuzz {

inline platform::http::Response answer_from_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::http::Response answer;
  answer.status = 200;
  const auto line_end = input.find('\n');
  const std::string_view line = input.substr(0, line_end);
  const bool status_line = line_end != std::string_view::npos && !line.empty() && line.size() <= 3 &&
                           std::ranges::all_of(line, [](char c) { return c >= '0' && c <= '9'; });
  if (!status_line) {
    answer.body = input;
    return answer;
  }
  answer.status = 0;
  for (const char c : line) answer.status = answer.status * 10 + (c - '0');
  answer.body = input.substr(line_end + 1);
  return answer;
}

inline bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace tessarindle::fuzz
