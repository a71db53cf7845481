#include "source/unit_gathering.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "source/program_stream.h"
#include "source/subpicture_source.h"
#include "source/unit_decoder.h"

namespace norvix {
namespace {

namespace ps = program_stream;

constexpr int64_t kPackSize = ps::kPackSize;
constexpr size_t kPesHeaderDataLength = ps::kPesHeaderDataLengthOffset;
constexpr size_t kPesHeaderData = ps::kPtsOffset;  // the first byte of the PES header data
// The decoder reads the 24 bytes up to the first header data byte at every pack it examines.
constexpr uint32_t kPackHeadSize = 24;
constexpr uint8_t kPtsOnlyPrefix = 0x2;  // '0010': a time stamp, no decoding time stamp

}  // namespace

// A unit fills its packets up to the end of each pack;
// when a pack ends, the unit goes on in the next pack that carries the substream without a
// header (data length 0). Bytes the stream does not have stay 0.
void gather(MultiFileStream& stream, uint8_t substream_id, uint8_t* out, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const uint32_t remaining = count - done;
    const uint32_t room = static_cast<uint32_t>(kPackSize - stream.position() % kPackSize);
    const uint32_t chunk = std::min(remaining, room);
    stream.read(out + done, chunk);
    done += chunk;
    if (done == count) return;
    uint8_t head[kPackHeadSize];
    if (stream.read(head, kPackHeadSize) != kPackHeadSize) continue;
    while (head[kPesHeaderDataLength] != 0 || head[kPesHeaderData] != substream_id) {
      const int64_t next_pack = stream.position() + (kPackSize - kPackHeadSize);
      if (stream.seek(kPackSize - kPackHeadSize, 1) != next_pack) break;
      if (stream.read(head, kPackHeadSize) != kPackHeadSize) break;
    }
  }
}


bool SubpictureSource::decode(int n) {
  const std::vector<SubpictureEntry>& list = selected_entries();
  if (n < 0 || static_cast<size_t>(n) >= list.size()) return false;
  if (n == image.decoded_entry) return true;  // the picture is already there

  const int64_t position = list[static_cast<size_t>(n)].position;
  if (seek(position, 0) != position) return false;
  uint8_t head_bytes[kPackHeadSize];
  if (read(head_bytes, kPackHeadSize) != kPackHeadSize) return false;
  const ByteView head(head_bytes, sizeof head_bytes);
  const uint32_t header_data_length = head.u8(kPesHeaderDataLength);
  if (head.be32(0) != ps::kPackStartCode || head.be32(ps::kPesStartCodeOffset) != ps::kPrivateStream1Code ||
      header_data_length == 0 || (head.u8(kPesHeaderData) >> 4) != kPtsOnlyPrefix) {
    return false;
  }
  // The rest of the header data; the substream id follows it.
  uint8_t header_data[256];
  if (read(header_data, header_data_length) != header_data_length) return false;
  const uint8_t substream_id = header_data[header_data_length - 1];
  if ((substream_id & ps::kSubpictureIdMask) != ps::kSubpictureIdBase ||
      (substream_id & ps::kSubpictureStreamMask) != selected_stream_) {
    return false;
  }

  uint8_t unit_head[kUnitHeadSize] = {};
  gather(*this, substream_id, unit_head, kUnitHeadSize);
  const uint32_t unit_size = ByteView(unit_head, kUnitHeadSize).be16(0);
  if (unit_size < kUnitHeadSize) return false;
  std::vector<uint8_t> unit;
  try {
    unit.assign(unit_size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::memcpy(unit.data(), unit_head, kUnitHeadSize);
  gather(*this, substream_id, unit.data() + kUnitHeadSize, unit_size - kUnitHeadSize);
  if (!decode_unit(ByteView(unit.data(), unit.size()), decoder_state, image)) return false;
  const size_t i = static_cast<size_t>(n);
  end_at_next_unit(image, list[i].start_ms, i + 1 < list.size() ? std::optional<int64_t>(list[i + 1].start_ms) : std::nullopt);
  image.decoded_entry = n;
  return true;
}

}  // namespace norvix
