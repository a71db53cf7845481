#include "source/common/unit_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "source/common/subpicture_source.h"

namespace norvix {
namespace {

// The unit's control commands, applied to copies of what the previous unit left.
struct Controls {
  UnitDecoderState state;
  int32_t left, top, right, bottom;
  int64_t start_delay_ticks = 0;
  int64_t stop_ticks = -1;  // none: shown to the end
  bool forced = false;
};

// A control delay in 90 kHz ticks: exact, where milliseconds would lose the rest.
int64_t delay_ticks(uint32_t delay) { return int64_t{delay} * kDelayUnitTicks; }

// Applies the commands of the sequence at unit offset `sequence` up to its end-of-sequence
// command or `limit`. True once the stop command is met: nothing after it applies.
bool parse_sequence(ByteView unit, uint32_t sequence, uint32_t limit, bool& started, Controls& c) {
  const int64_t delay = delay_ticks(unit.be16(sequence));
  for (uint32_t p = sequence + kSequenceHeadSize; p < limit;) {
    const uint8_t command = unit.u8(p);
    const uint32_t parameters = command_parameter_bytes(command);
    if (p + parameters >= limit) return false;  // a command cut off by the unit's end ends it
    switch (static_cast<SubpictureCommand>(command)) {
      case SubpictureCommand::kForcedStart:
      case SubpictureCommand::kStartDisplay:
        // A second start while shown changes nothing a single picture could show.
        if (!started) {
          started = true;
          c.start_delay_ticks = delay;
          c.forced = command == static_cast<uint8_t>(SubpictureCommand::kForcedStart);
        }
        break;
      case SubpictureCommand::kStopParsing:
        c.stop_ticks = delay;
        return true;
      case SubpictureCommand::kSetColor:
        c.state.color_nibbles = unit.be16(p + 1);
        break;
      case SubpictureCommand::kSetContrast:
        c.state.contrast_nibbles = unit.be16(p + 1);
        break;
      case SubpictureCommand::kSetDisplayArea: {
        const uint32_t b1 = unit.u8(p + 1), b2 = unit.u8(p + 2), b3 = unit.u8(p + 3);
        const uint32_t b4 = unit.u8(p + 4), b5 = unit.u8(p + 5), b6 = unit.u8(p + 6);
        c.left = static_cast<int32_t>(b1 * 16 + b2 / 16);
        c.right = static_cast<int32_t>((b2 % 16) * 256 + b3 + 1);
        c.top = static_cast<int32_t>(b4 * 16 + b5 / 16);
        c.bottom = static_cast<int32_t>((b5 % 16) * 256 + b6 + 1);
        break;
      }
      case SubpictureCommand::kSetFieldOffsets:
        // Unit offsets become offsets into the data after the 4-byte head (16-bit arithmetic:
        // an offset below 4 points far past the data and reads as zeros).
        c.state.field_offsets[0] = static_cast<uint16_t>(unit.be16(p + 1) - kUnitHeadSize);
        c.state.field_offsets[1] = static_cast<uint16_t>(unit.be16(p + 3) - kUnitHeadSize);
        break;
      case SubpictureCommand::kEndOfSequence:
        return false;
      default:  // unknown bytes carry no parameters here
        break;
    }
    p += 1 + parameters;
  }
  return false;
}

// Follows the control sequences from the one at `control_offset` by their next-offsets, as a
// player does. The offsets must grow, so the walk ends (a sequence pointing at itself or back
// is the last), and each sequence's commands end where the next sequence begins: the work is
// linear in the unit whatever its offsets say. The first sequence lies within the unit.
void parse_controls(ByteView unit, uint32_t unit_size, uint32_t control_offset, Controls& c) {
  // A unit without a start command starts with its first sequence.
  c.start_delay_ticks = delay_ticks(unit.be16(control_offset));
  bool started = false;
  for (uint32_t sequence = control_offset; sequence + kSequenceHeadSize <= unit_size;) {
    const uint32_t next = unit.be16(sequence + 2);
    const bool last = next <= sequence;
    const uint32_t limit = last ? unit_size : std::min(next, unit_size);
    if (parse_sequence(unit, sequence, limit, started, c) || last) return;
    sequence = next;
  }
}

constexpr size_t kStoreSize = 16;
// The picture bytes a run of up to 64 pixels may write, and so what a row needs behind it
// for the fast stores.
constexpr size_t kLongestStoredRun = 4 * kStoreSize;

// Sets `count` bytes of a row to `value`. Runs up to 64 pixels, nearly all of them, are
// whole 16-byte stores where the picture has room for them (always, with kRoomy): the bytes
// written past the run belong to the rest of the picture, which is always written later, in
// order.
template <bool kRoomy>
inline void fill_span(uint8_t* out, size_t count, uint8_t value, const uint8_t* picture_end) {
  static constexpr uint8_t kPatterns[4][kStoreSize] = {{0},
                                                       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                       {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
                                                       {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}};
  const size_t room = static_cast<size_t>(picture_end - out);
  if (count <= kStoreSize && (kRoomy || room >= kStoreSize)) {
    std::memcpy(out, kPatterns[value], kStoreSize);
  } else if (count <= kLongestStoredRun && (kRoomy || room >= kLongestStoredRun)) {
    for (size_t done = 0; done < count; done += kStoreSize) std::memcpy(out + done, kPatterns[value], kStoreSize);
  } else if (count != 0) {  // an empty picture has no buffer at all
    std::memset(out, value, count);
  }
}

// One row from the reader's field; `x` ends where the row got to. False when the data ended
// inside the row.
template <bool kRoomy>
bool decode_row(NibbleReader& reader, uint8_t* row, size_t width, const uint8_t* picture_end, size_t& x) {
  x = 0;
  for (;;) {
    uint32_t code;
    bool end_of_line;
    if (!reader.next_code(&code, &end_of_line)) return false;
    // An end of line colours the rest of the row with the code's two low bits (encoders end
    // rows of a solid box this way). What reaches past the right edge is dropped, never
    // carried to the next row.
    const size_t rest = width - x;
    size_t count = code >> 2;
    if (end_of_line || count > rest) count = rest;
    fill_span<kRoomy>(row + x, count, static_cast<uint8_t>(code & 3), picture_end);
    x += count;
    if (x == width) {
      reader.align();
      return true;
    }
  }
}

// The interlaced run-length data: rows alternate between the top and the bottom field, and
// every pixel of the area is written exactly once, in order.
// `field_offsets` (bytes from the start of the data) move on as the rows are read.
void decode_rows(ByteView data, uint32_t control_offset, const PictureArea& area,
                 std::array<uint64_t, 2>& field_offsets) {
  const size_t width = static_cast<size_t>(area.right - area.left);
  const uint8_t* picture_end = area.pixels + width * static_cast<size_t>(area.bottom - area.top);
  // Read positions in nibbles; a byte whose high half was read counts as read.
  uint64_t positions[2] = {field_offsets[0] * 2, field_offsets[1] * 2};
  // The data ends where the bottom field's byte offset reaches the control offset, that is at
  // this nibble position. Rows below the area would be dropped anyway; stopping there bounds
  // the work by the picture even when the bottom field never gets that far.
  const uint64_t bottom_end = control_offset == 0 ? 0 : uint64_t{control_offset} * 2 - 1;
  int32_t y = area.top;
  size_t x = 0;  // from the left edge
  for (int field = 0; y < area.bottom; ++y, field ^= 1) {
    x = 0;
    // The top field's rows leave the bottom field's position alone: one check per row.
    if (field == 0 && positions[1] >= bottom_end) break;
    uint8_t* row = area.pixels + static_cast<size_t>(y - area.top) * width;
    NibbleReader reader(data, positions[field], field == 1 ? bottom_end : UINT64_MAX);
    // Rows with room behind them for the longest fast store need no check per run.
    const bool roomy = static_cast<size_t>(picture_end - (row + width)) >= kLongestStoredRun;
    const bool row_done = roomy ? decode_row<true>(reader, row, width, picture_end, x)
                                : decode_row<false>(reader, row, width, picture_end, x);
    positions[field] = reader.position();
    if (!row_done) break;
  }
  for (int field = 0; field < 2; ++field) field_offsets[static_cast<size_t>(field)] = (positions[field] + 1) / 2;
  // Where the data ended: the rest of that row and the rows below are 0.
  for (; y < area.bottom; ++y, x = 0) {
    fill_run(area, area.left + static_cast<int32_t>(x), y, area.right - area.left - static_cast<int32_t>(x), 0);
  }
}

}  // namespace

void fill_run(const PictureArea& area, int32_t x, int32_t y, int32_t count, uint8_t value) {
  if (count <= 0 || x >= area.right || y < area.top || y >= area.bottom) return;
  if (x < area.left) {  // the decoder never starts left of the area; clip anyway
    count -= area.left - x;
    x = area.left;
    if (count <= 0) return;
  }
  if (count > area.right - x) count = area.right - x;
  const size_t width = static_cast<size_t>(area.right - area.left);
  std::memset(area.pixels + static_cast<size_t>(y - area.top) * width + static_cast<size_t>(x - area.left), value,
              static_cast<size_t>(count));
}

void end_at_next_unit(SubpictureImage& image, int64_t start_ms, std::optional<int64_t> next_start_ms) {
  if (image.duration_ms != kShownToTheEnd || !next_start_ms) return;
  image.duration_ms = static_cast<int32_t>(std::clamp<int64_t>(*next_start_ms - start_ms, 0, kShownToTheEnd - 1));
}

void end_at_next_unit_ticks(SubpictureImage& image, int64_t start_ticks, std::optional<int64_t> next_start_ticks) {
  if (image.duration_ms != kShownToTheEnd || !next_start_ticks) return;
  image.set_duration_ticks(*next_start_ticks - start_ticks);
}

namespace {

// The unit's head and control sequences, applied to what the unit before it left: what a decode
// and a check of the controls alike refuse, they refuse here.
Result<Controls> read_controls(ByteView unit, const UnitDecoderState& state, const SubpictureImage& image) {
  const uint32_t unit_size = unit.be16(0);
  if (unit_size < kUnitHeadSize) {
    return make_error("unit size " + std::to_string(unit_size) + " is below the unit's 4-byte head", 0);
  }
  const uint32_t control_offset = unit.be16(kControlOffsetField);
  // Without a control sequence inside the unit nothing says where or when it shows: such a
  // unit (a control offset of 0xFFFF, a unit of its head alone) cannot be decoded.
  if (control_offset + kSequenceHeadSize > unit_size) {
    return make_error("the control sequence offset " + std::to_string(control_offset) +
                          " leaves no control sequence in the unit's " + std::to_string(unit_size) + " bytes",
                      static_cast<int64_t>(kControlOffsetField));
  }
  Controls c{state, image.left, image.top, image.right, image.bottom};
  parse_controls(unit.sub(0, unit_size), unit_size, control_offset, c);
  if (c.right < c.left || c.bottom < c.top) {
    return make_error("the display area (" + std::to_string(c.left) + "," + std::to_string(c.top) + ")-(" +
                      std::to_string(c.right) + "," + std::to_string(c.bottom) + ") ends before it starts");
  }
  return c;
}

// Everything of the picture but its pixels.
void show_controls(const Controls& c, SubpictureImage& image) {
  for (int i = 0; i < 4; ++i) {
    const int shift = 4 * i;
    image.colors[static_cast<size_t>(i)] = static_cast<uint8_t>((((c.state.contrast_nibbles >> shift) & 0x0F) << 4) |
                                                                ((c.state.color_nibbles >> shift) & 0x0F));
  }
  image.left = c.left;
  image.top = c.top;
  image.right = c.right;
  image.bottom = c.bottom;
  image.start_delay_ms = static_cast<int32_t>(c.start_delay_ticks / kTicksPerMs);
  image.start_delay_ticks_past_ms = static_cast<uint8_t>(c.start_delay_ticks % kTicksPerMs);
  if (c.stop_ticks < 0) {
    image.duration_ms = kShownToTheEnd;
    image.duration_ticks_past_ms = 0;
  } else {
    image.set_duration_ticks(c.stop_ticks);
  }
  image.forced = c.forced;
}

}  // namespace

Status decode_unit(ByteView unit, UnitDecoderState& state, SubpictureImage& image) {
  Result<Controls> read = read_controls(unit, state, image);
  if (!read) return read.error();
  Controls& c = *read;
  const uint32_t unit_size = unit.be16(0);
  const uint32_t control_offset = unit.be16(kControlOffsetField);
  // The data after the head, cut to what the view holds; the rest reads as 0.
  const ByteView data = unit.sub(kUnitHeadSize, unit_size - kUnitHeadSize);

  // The 12-bit area fields bound the picture to 4096 x 4096 bytes.
  const size_t pixel_count = static_cast<size_t>(c.right - c.left) * static_cast<size_t>(c.bottom - c.top);
  try {
    image.pixels.resize(pixel_count);  // leaves the old picture intact if it fails
  } catch (const std::bad_alloc&) {
    // decode runs inside the host's frame callback: nothing may escape
    return make_error("out of memory for a picture of " + std::to_string(pixel_count) + " pixels");
  }

  std::array<uint64_t, 2> field_offsets = {c.state.field_offsets[0], c.state.field_offsets[1]};
  const PictureArea area{c.left, c.top, c.right, c.bottom, image.pixels.data()};
  decode_rows(data, control_offset, area, field_offsets);

  show_controls(c, image);
  // The read positions as the run-length data left them, for a next unit without offsets.
  for (size_t field = 0; field < 2; ++field) {
    c.state.field_offsets[field] = static_cast<uint16_t>(std::min<uint64_t>(field_offsets[field], 0xFFFF));
  }
  state = c.state;
  return success();
}

Status decode_unit_controls(ByteView unit, UnitDecoderState& state, SubpictureImage& image) {
  Result<Controls> read = read_controls(unit, state, image);
  if (!read) return read.error();
  show_controls(*read, image);
  state = read->state;
  return success();
}

}  // namespace norvix
