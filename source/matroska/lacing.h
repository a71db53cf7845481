#pragma once
// The frames of a Matroska block. A laced block packs up to 256 frames: a count, their sizes
// (Xiph: runs of bytes summed, 255 going on; EBML: a size, then signed differences; fixed: all
// equal), the frames one after the other, the last one taking what is left.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "source/common/byte_view.h"

namespace norvix::matroska {

constexpr size_t kMaxLaces = 256;

struct Laces {
  size_t first_at = 0;          // where the first frame starts in the block's frame data
  std::vector<uint32_t> sizes;  // each frame's bytes, in order; together they fill the rest
};

// The frames of `data`, a block's bytes after its flags, laced as `lacing` (the flags' lacing
// bits: kLacingNone, kLacingXiph, kLacingEbml or kLacingFixed) says. An error says what does not
// fit, without a place: the caller knows the block's.
Result<Laces> split_laces(ByteView data, uint8_t lacing);

}  // namespace norvix::matroska
