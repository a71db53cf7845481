#pragma once
// The VOB side of decoding a subpicture unit: finding the unit's first packet at an index
// entry's pack and gathering the unit's bytes from the packs of its substream.

#include <cstdint>
#include <vector>

#include "source/multi_file_stream.h"

namespace norvix {

// Reads `count` unit bytes into `out`, the stream standing inside the unit's current packet.
// Bytes the stream does not have stay 0.
void gather(MultiFileStream& stream, uint8_t substream_id, uint8_t* out, uint32_t count);

}  // namespace norvix
