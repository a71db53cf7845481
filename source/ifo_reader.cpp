// The title set's IFO file (subpicture languages, the first program chain's palette) and the
// video probe (frame size and rate from the first video sequence header of the VOB stream).
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/file.h"
#include "source/byte_view.h"
#include "source/ifo_reader.h"
#include "source/program_stream.h"
#include "source/subpicture_source.h"

namespace norvix {
namespace {
namespace ps = program_stream;

// Video title set information: the subpicture stream count and attributes.
constexpr int64_t kSubpictureCountOffset = 0x254;
constexpr int64_t kSubpictureAttributesOffset = 0x256;
constexpr int64_t kSubpictureAttributesSize = 6;
constexpr int64_t kLanguageCodeInAttributes = 2;
// Sector number of the title set's program chain table.
constexpr int64_t kProgramChainTablePointerOffset = 0xCC;
constexpr int64_t kSectorSize = 2048;
// In the table: a 8-byte head, then 8 bytes per chain (category, 32-bit start offset).
constexpr int64_t kFirstChainStartOffset = 0x0C;
// Where the table stands when the pointer cannot be used: sector 2, right after the header.
constexpr int64_t kUsualProgramChainTable = 0x1000;
// In a program chain: 16 entries of (reserved, Y, Cr, Cb).
constexpr int64_t kPaletteInChain = 0xA4;
constexpr int64_t kPaletteEntrySize = 4;

constexpr uint32_t kProbeBufferBlocks = 32;

// `count` bytes of the file from `offset`; what the file cannot deliver stays 0.
std::vector<uint8_t> read_region(platform::File& file, int64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count, 0);
  if (file.seek(offset, platform::SeekOrigin::kBegin)) file.read(bytes.data(), count);
  return bytes;
}

// Rounds to double. The store keeps the x87 unit of 32-bit builds from carrying extra
// precision from one step of the conversion into the next.
double rounded(double value) {
  volatile double stored = value;
  return stored;
}

uint8_t clamp_to_byte(double value) {
  // Truncated toward zero first, as the conversion has always done for in-range values.
  return static_cast<uint8_t>(std::clamp(std::trunc(value), 0.0, 255.0));
}

// Offset of the first program chain's palette: through the table pointer at 0xCC and the
// chain's full start offset. A pointer of 0 (the table cannot overlap the header) falls
// back to the table's usual place; an offset beyond the file gives a palette of zeros.
int64_t palette_offset(platform::File& file) {
  std::vector<uint8_t> pointer = read_region(file, kProgramChainTablePointerOffset, 4);
  int64_t table = static_cast<int64_t>(ByteView(pointer.data(), pointer.size()).be32(0)) * kSectorSize;
  if (table == 0) table = kUsualProgramChainTable;
  std::vector<uint8_t> start = read_region(file, table + kFirstChainStartOffset, 4);
  int64_t chain = static_cast<int64_t>(ByteView(start.data(), start.size()).be32(0));
  return table + chain + kPaletteInChain;
}
}  // namespace

uint32_t palette_color_from_ycrcb(uint8_t y, uint8_t cr, uint8_t cb) {
  // Each channel is clamped, not wrapped: a saturated DVD colour stays that colour.
  const uint8_t blue = clamp_to_byte(rounded(rounded(y + rounded(cb * 1.6)) - 204));
  const uint8_t red = clamp_to_byte(rounded(rounded(rounded(cr * 2.0) + y) - 255));
  const uint8_t green = clamp_to_byte(rounded(rounded(rounded(y * 1.6666666666666665) - rounded(red * 0.5)) -
                                              rounded(blue * 0.16666666666666666)));
  return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
}

float frame_rate_from_code(uint8_t code) {
  switch (code) {
    case 1: return 24000.0f / 1001.0f;
    case 2: return 24.0f;
    case 3: return 25.0f;
    case 4: return 30000.0f / 1001.0f;
    case 5: return 30.0f;
    case 6: return 50.0f;
    case 7: return 60000.0f / 1001.0f;
    case 8: return 60.0f;
    default: return 25.0f;
  }
}

bool probe_video(MultiFileStream& stream, VideoFormat* format) {
  const uint32_t buffer_blocks = ps::run_blocks(stream, kProbeBufferBlocks);
  if (buffer_blocks == 0) return false;
  std::vector<uint8_t> buffer(buffer_blocks * static_cast<size_t>(ps::kPackSize));
  int64_t found_at = -1;
  ps::for_each_block(stream, buffer.data(), buffer_blocks, [&](int64_t position, ByteView block) {
    if (!ps::is_stamped_packet(block, ps::kVideoStream0Code)) return true;
    // The sequence header must start the packet's payload; its size and rate fields follow
    // the start code whatever the PES header data length.
    ByteView payload = ps::pes_payload(block);
    if (!payload.contains(0, 8) || payload.be32(0) != ps::kSequenceHeaderCode) return true;
    format->width = payload.u8(4) * 16 + payload.u8(5) / 16;
    format->height = (payload.u8(5) % 16) * 256 + payload.u8(6);
    format->frame_rate = frame_rate_from_code(payload.u8(7) % 16);
    found_at = position;
    return false;
  });
  // The stream stays where the reading stopped; every reader seeks before it reads.
  return found_at >= 0;
}

bool SubpictureSource::read_ifo(const std::string& ifo_path) {
  if (total_size() == 0) return false;
  platform::File file;
  if (!file.open_read(ifo_path)) return false;

  std::vector<uint8_t> count_bytes = read_region(file, kSubpictureCountOffset, 2);
  size_t count = ByteView(count_bytes.data(), count_bytes.size()).be16(0);
  // A title set has at most 32 subpicture streams, one per entry table.
  count = std::min<size_t>(count, kStreamCount);
  std::vector<uint8_t> attributes =
      read_region(file, kSubpictureAttributesOffset, count * static_cast<size_t>(kSubpictureAttributesSize));
  ByteView attribute_view(attributes.data(), attributes.size());
  std::vector<uint16_t> codes(count);
  for (size_t k = 0; k < count; ++k) {
    codes[k] = attribute_view.be16(k * kSubpictureAttributesSize + kLanguageCodeInAttributes);
  }

  std::vector<uint8_t> palette_bytes =
      read_region(file, palette_offset(file), kPaletteSize * static_cast<size_t>(kPaletteEntrySize));
  ByteView palette_view(palette_bytes.data(), palette_bytes.size());
  for (size_t i = 0; i < kPaletteSize; ++i) {
    size_t entry = i * kPaletteEntrySize;
    palette[i] = palette_color_from_ycrcb(palette_view.u8(entry + 1), palette_view.u8(entry + 2),
                                          palette_view.u8(entry + 3));
  }
  language_codes = std::move(codes);
  file.close();

  VideoFormat format;
  if (!probe_video(*this, &format)) return false;
  video_width = format.width;
  video_height = format.height;
  frame_rate = format.frame_rate;
  return true;
}

}  // namespace norvix
