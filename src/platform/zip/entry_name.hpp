// The text of a zip entry's stored name, decoded the way the zip format says
// and the common tools write it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessarindle::platform::zip {

// `stored` is the name's bytes, `flags` the record's general-purpose flags
// and `extra` its extra field. The name is UTF-8 when flag bit 11 says so;
// else the UTF-8 name of an Info-ZIP Unicode Path field whose CRC-32 is that
// of the stored bytes and that, like them, ends in "/" or "\" or does not;
// else the stored bytes when they are valid UTF-8 (as macOS, Linux tools and
// Info-ZIP on Unix write them); else IBM code page 437, the format's own
// default (as Windows' built-in compressor writes it). The result is always
// valid UTF-8: under the flag, a malformed sequence becomes U+FFFD.
std::string decode_entry_name(std::string_view stored, std::uint16_t flags, std::span<const unsigned char> extra);

}  // namespace tessarindle::platform::zip
