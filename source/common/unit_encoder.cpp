/*
 * Builds one unit front to back in a single growing buffer: a four-byte head, the coded rows of
 * the even and then the odd lines, and one or two control sequences. encode_unit drives it. For
 * each row, encode_row splits the pixels into runs, put_run picks a code length for each run, and
 * NibbleWriter packs the codes into the buffer. Offsets are taken from the buffer's size as it
 * grows, so the order of writing is the layout of the unit. The size and control offset in the
 * head are filled in last, once both are known.
 */
#include "source/common/unit_encoder.h"

#include <algorithm>
#include <string>

#include "source/common/byte_view.h"
#include "source/common/subpicture_source.h"
#include "source/common/unit_decoder.h"

namespace norvix {
namespace {

constexpr uint32_t kLargestUnitSize = 0xFFFF;
constexpr uint32_t kLargestDelay = 0xFFFF;
// Run-length codes by their length in nibbles: the longest run each holds (count in the bits
// above the two of the pixel value).
constexpr uint32_t kLongestRun1 = 3;    // nnvv
constexpr uint32_t kLongestRun2 = 15;   // 00nnnnvv
constexpr uint32_t kLongestRun3 = 63;   // 0000nnnnnnvv
constexpr uint32_t kLongestRun4 = 255;  // 000000nnnnnnnnvv
// A row's last run of at least this many pixels is written as the end-of-line code (count 0,
// "to the end of the row"), which is no longer than its own four-nibble code.
constexpr uint32_t kShortestEndOfLineRun = 64;

// Half bytes, high half first; rows start on a byte.
class NibbleWriter {
 public:
  explicit NibbleWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t value, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) put_one((value >> (4 * i)) & 0x0F);
  }
  void align() {
    if (half_) put_one(0);
  }

 private:
  // The high half opens a new byte with its low half zero, so the low half can later be OR-ed in.
  void put_one(uint32_t nibble) {
    if (half_) {
      out_.back() = static_cast<uint8_t>(out_.back() | nibble);
    } else {
      out_.push_back(static_cast<uint8_t>(nibble << 4));
    }
    half_ = !half_;
  }
  std::vector<uint8_t>& out_;
  // True while the last byte's low half is still free. It starts false, so a writer must begin on
  // a byte boundary; the align() that ends each row ensures this for the second field.
  bool half_ = false;
};

// The count decides the length, so that NibbleReader finds the same length from the value alone: 3
// pixels of value 2 give 0xE in one nibble, 4 pixels give 0x12 in two. `count` must be 1 to 255,
// since a count of 0 would read as an end of line.
void put_run(NibbleWriter& writer, uint32_t count, uint32_t value) {
  const uint32_t code = (count << 2) | value;
  const int nibbles = count <= kLongestRun1 ? 1 : count <= kLongestRun2 ? 2 : count <= kLongestRun3 ? 3 : 4;
  writer.put(code, nibbles);
}

void encode_row(NibbleWriter& writer, const uint8_t* row, size_t width) {
  for (size_t x = 0; x < width;) {
    // Only the low two bits of a pixel count, here and in the comparison below; higher bits would
    // spill into the count.
    const uint32_t value = row[x] & 3;
    size_t end = x + 1;
    while (end < width && (row[end] & 3) == value) ++end;
    size_t count = end - x;
    if (end == width && count >= kShortestEndOfLineRun) {
      writer.put(value, 4);  // end of line: the rest of the row
    } else {
      // The strict comparison leaves 1 to 255 pixels for the last code, never 0: a run of 600
      // becomes 255, 255 and 90, and one of 510 becomes 255 and 255.
      for (; count > kLongestRun4; count -= kLongestRun4) put_run(writer, kLongestRun4, value);
      put_run(writer, static_cast<uint32_t>(count), value);
    }
    x = end;
  }
  writer.align();
}

// The first delay tick whose time, as the decoder computes it, is `ms` or later.
uint32_t delay_ticks(int64_t ms) {
  if (ms <= 0) return 0;
  auto time_of = [](uint32_t ticks) { return static_cast<int64_t>(ticks * kDelayUnitMs); };
  // The division gives only a first guess, which the loops correct against the decoder's truncated
  // times. For 100 ms the guess is 8, but tick 8 is 91 ms, so the result is 9 (102 ms). Times
  // beyond the 16-bit field stay at its last tick.
  uint32_t ticks = static_cast<uint32_t>(std::min<int64_t>(kLargestDelay, static_cast<int64_t>(ms / kDelayUnitMs)));
  while (ticks < kLargestDelay && time_of(ticks) < ms) ++ticks;
  while (ticks > 0 && time_of(ticks - 1) >= ms) --ticks;
  return ticks;
}

// Packs one half of each colour byte, entry i into nibble i: shift 0 takes the palette indexes,
// shift 4 the contrasts. {0x01, 0x12, 0x23, 0x34} gives 0x4321 and 0x3210.
uint32_t nibbles_of(const std::array<uint8_t, 4>& colors, int shift) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i)
    word |= static_cast<uint32_t>((colors[static_cast<size_t>(i)] >> shift) & 0x0F) << (4 * i);
  return word;
}

}  // namespace

Result<std::vector<uint8_t>> encode_unit(const SubpictureImage& image) {
  int32_t left = image.left, top = image.top, right = image.right, bottom = image.bottom;
  std::array<uint8_t, 4> colors = image.colors;
  const uint8_t transparent_pixel = 0;
  const uint8_t* pixels = image.pixels.data();
  // A pixel buffer too small for the rectangle also counts as empty. The size is compared last, so
  // the differences are positive before they become unsigned.
  const bool empty = right <= left || bottom <= top ||
                     image.pixels.size() < static_cast<size_t>(right - left) * static_cast<size_t>(bottom - top);
  if (empty) {
    // A unit always has an area; one pixel without contrast shows nothing.
    right = left + 1;
    bottom = top + 1;
    // Clears the contrast half and keeps the palette index.
    for (uint8_t& c : colors) c &= 0x0F;
    pixels = &transparent_pixel;
  }
  // The area command stores the last column and row, not the exclusive edges, so `right` and
  // `bottom` may be 4096. An empty picture keeps its left and top and can still fail here.
  if (left < 0 || top < 0 || right - 1 > kLargestAreaCoordinate || bottom - 1 > kLargestAreaCoordinate) {
    return make_error("the picture at " + std::to_string(left) + "," + std::to_string(top) + " to " +
                      std::to_string(right) + "," + std::to_string(bottom) +
                      " lies outside what a subpicture unit's area holds (0 to 4095)");
  }
  const size_t width = static_cast<size_t>(right - left);
  const size_t height = static_cast<size_t>(bottom - top);

  ByteBuilder unit;
  unit.be16(0).be16(0);  // size and control offset, known at the end
  std::array<uint32_t, 2> field_offsets{};
  for (size_t field = 0; field < 2; ++field) {
    // Counted from the start of the unit, so the first field is at 4. A picture one row high has
    // no second field, and that offset then equals the control offset.
    field_offsets[field] = static_cast<uint32_t>(unit.size());
    NibbleWriter writer(unit.bytes());
    for (size_t y = field; y < height; y += 2) encode_row(writer, pixels + y * width, width);
  }

  const bool stops = image.duration_ms != kShownToTheEnd;
  const uint32_t start = delay_ticks(image.start_delay_ms);
  // `duration_ms` is used as a delay from the same zero as `start_delay_ms`, not as a length added
  // to it. A stop before the start is moved up to the start.
  const uint32_t stop = std::max(start, delay_ticks(image.duration_ms));
  const size_t first_sequence = unit.size();
  // In order: head, start, colours, contrasts, area, field offsets, end, 24 bytes in all. The
  // offset of the second sequence is written before these commands are, so this sum must change
  // with them.
  constexpr size_t kFirstSequenceSize = kSequenceHeadSize + 1 + 3 + 3 + 7 + 5 + 1;
  const size_t second_sequence = first_sequence + kFirstSequenceSize;
  const auto command = [&unit](SubpictureCommand c) -> ByteBuilder& { return unit.u8(static_cast<uint8_t>(c)); };
  // Without a stop this sequence is the last one and points at itself.
  unit.be16(start).be16(static_cast<uint32_t>(stops ? second_sequence : first_sequence));
  command(image.forced ? SubpictureCommand::kForcedStart : SubpictureCommand::kStartDisplay);
  command(SubpictureCommand::kSetColor).be16(nibbles_of(colors, 0));
  command(SubpictureCommand::kSetContrast).be16(nibbles_of(colors, 4));
  const uint32_t last_x = static_cast<uint32_t>(right - 1), last_y = static_cast<uint32_t>(bottom - 1);
  // Two 12-bit values share three bytes: left 100 (0x064) and last column 819 (0x333) become 06 43
  // 33.
  command(SubpictureCommand::kSetDisplayArea)
      .u8(static_cast<uint32_t>(left) >> 4)
      .u8(((static_cast<uint32_t>(left) & 0x0F) << 4) | (last_x >> 8))
      .u8(last_x & 0xFF)
      .u8(static_cast<uint32_t>(top) >> 4)
      .u8(((static_cast<uint32_t>(top) & 0x0F) << 4) | (last_y >> 8))
      .u8(last_y & 0xFF);
  command(SubpictureCommand::kSetFieldOffsets).be16(field_offsets[0]).be16(field_offsets[1]);
  command(SubpictureCommand::kEndOfSequence);
  if (stops) {
    unit.be16(stop).be16(static_cast<uint32_t>(second_sequence));
    command(SubpictureCommand::kStopParsing);
    command(SubpictureCommand::kEndOfSequence);
  }
  // Checked once, at the end: the offsets already written lie inside the unit, so one too large
  // for its 16 bits also means a unit over this limit.
  if (unit.size() > kLargestUnitSize) {
    return make_error("the picture of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                      std::to_string(unit.size()) + " bytes as a subpicture unit, more than its 65535");
  }
  unit.set_be16(0, static_cast<uint32_t>(unit.size()));
  unit.set_be16(2, static_cast<uint32_t>(first_sequence));
  return std::move(unit.bytes());
}

}  // namespace norvix
