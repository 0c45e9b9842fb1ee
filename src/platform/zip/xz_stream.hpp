// What an xz stream makes its decoder reserve: the dictionary that each of
// its blocks declares in the LZMA2 filter of its header, up to 4 GiB, which
// the decoder reserves as it starts the block.
#pragma once

#include <cstdint>

namespace tessarindle::platform::zip {

// The largest dictionary among the blocks of the xz stream that starts at
// `offset` in `fd`, found the way the decoder goes through them: from the
// stream header block after block, each block's end worked out from its
// LZMA2 chunks, up to the index after the last block (the decoder reads no
// further stream) or to a header the decoder refuses; 0 when it reaches no
// block.
std::uint64_t largest_xz_dictionary(int fd, std::uint64_t offset);

}  // namespace tessarindle::platform::zip
