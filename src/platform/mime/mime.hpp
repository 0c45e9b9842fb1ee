// The MIME type table: media types by file extension, compiled in.
#pragma once

#include <optional>
#include <string_view>

namespace tessarindle::platform::mime {

// The type registered first for `extension` (given without its dot), looked
// up without regard to ASCII case; none for an extension the table lacks.
std::optional<std::string_view> first_type(std::string_view extension);

}  // namespace tessarindle::platform::mime
