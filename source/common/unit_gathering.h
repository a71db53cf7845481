#pragma once
// A subpicture unit in program-stream packs (a VOB title's, a VobSub .sub's): its first packet
// at an entry's pack, and its bytes gathered from the packets of its substream that follow.

#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "source/common/multi_file_stream.h"

namespace norvix {

// The bytes of the unit of substream `substream_number` (0..31) whose first packet is the
// pack at `position`, from its size field on: as many bytes as the size field gives. A unit
// goes on in the next packs of private stream 1 that carry the same substream id, whatever
// their PES header holds (stuffing, extensions); packs of other streams between them are
// passed over; a pack header may carry stuffing or be followed by a system header, as VobSub
// rippers write them. Bytes the stream does not have (it ended, or a continuation header does not
// fit its pack) read as 0. An error when the pack is not the start of such a unit.
// kSubstreamOfFirstPack for `substream_number`: the substream the pack at `position` carries,
// read from the pack (substream_at's errors where it is none), for a single read of the pack.
constexpr int kSubstreamOfFirstPack = -1;
Result<std::vector<uint8_t>> gather_unit(MultiFileStream& stream, int64_t position, int substream_number);

// The substream number (0..31) of the unit whose first packet is the pack at
// `position`; an error, as gather_unit gives it, when no unit starts there.
Result<int> substream_at(MultiFileStream& stream, int64_t position);

}  // namespace norvix
