// Glob patterns over labels: "*" matches any run of characters (none
// included), "?" exactly one character, anything else only itself.
#pragma once

#include <string>
#include <string_view>

namespace tessarindle::context {

class GlobPattern {
 public:
  explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}

  // Characters are UTF-8 code points: "?" takes a whole one.
  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }

  bool operator==(const GlobPattern&) const = default;

 private:
  std::string pattern_;
};

}  // namespace tessarindle::context
