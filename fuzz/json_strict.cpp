// The strict JSON reader on any text: a text it accepts is JSON that
// nlohmann's own reader reads to the same value, and the value written out
// again is read back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "platform/json/strict.hpp"

using tessarindle::fuzz::require;
using tessarindle::platform::json::Json;
using tessarindle::platform::json::parse_strict;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse_strict(text);
  if (!value) {
    require(!value.error().empty(), "a refusal says why");
    return 0;
  }
  const Json loose = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  require(!loose.is_discarded() && loose == *value, "an accepted text reads the same with nlohmann's reader");

  const std::string written = value->dump();  // strings are UTF-8: a non-UTF-8 one would throw here
  auto again = parse_strict(written);
  require(again.has_value(), "the written value is accepted");
  require(*again == *value, "the written value reads back to itself");
  require(again->dump() == written, "writing is stable");
  return 0;
}
