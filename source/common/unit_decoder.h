#pragma once
// Decoding of one DVD subpicture unit: control commands and the interlaced run-length bitmap.
// The unit is parsed from a bounded view of its bytes, so it can be decoded without a stream;
// a source's read_unit gives those bytes (gathered from packs, or read from a container).

#include <array>
#include <cstdint>
#include <optional>

#include "platform/result.h"
#include "source/common/byte_view.h"
#include "source/common/ticks.h"

namespace norvix {

class SubpictureImage;

// The unit's own layout: size, control offset, then run-length data and control sequences.
constexpr uint32_t kUnitHeadSize = 4;
constexpr size_t kControlOffsetField = 2;
// Control delays count 1024 ticks of the 90 kHz clock.
constexpr int64_t kDelayUnitTicks = 1024;
constexpr double kDelayUnitMs = static_cast<double>(kDelayUnitTicks) / kTicksPerMs;

// The commands of a control sequence.
enum class SubpictureCommand : uint8_t {
  kForcedStart = 0x00,  // a start that shows even when subtitles are off
  kStartDisplay = 0x01,
  kStopParsing = 0x02,  // ends the display; the unit's last sequence holds it
  kSetColor = 0x03,
  kSetContrast = 0x04,
  kSetDisplayArea = 0x05,
  kSetFieldOffsets = 0x06,
  kEndOfSequence = 0xFF,
};

// How many parameter bytes follow each command; any other byte is passed over alone.
struct CommandParameters {
  SubpictureCommand command;
  uint8_t bytes;
};
constexpr CommandParameters kCommandParameters[] = {
    {SubpictureCommand::kForcedStart, 0},     {SubpictureCommand::kStartDisplay, 0},
    {SubpictureCommand::kStopParsing, 0},     {SubpictureCommand::kSetColor, 2},
    {SubpictureCommand::kSetContrast, 2},     {SubpictureCommand::kSetDisplayArea, 6},
    {SubpictureCommand::kSetFieldOffsets, 4}, {SubpictureCommand::kEndOfSequence, 0},
};
constexpr uint8_t command_parameter_bytes(uint8_t command) {
  for (const CommandParameters& entry : kCommandParameters) {
    if (static_cast<uint8_t>(entry.command) == command) return entry.bytes;
  }
  return 0;
}

// Each control sequence begins with its delay (units of kDelayUnitMs) and the unit offset of
// the next sequence; the last one points at itself.
constexpr uint32_t kSequenceHeadSize = 4;
// The duration of a unit that nothing stops: until the next unit starts, which only the
// source knows, or to the end when none follows.
constexpr int32_t kShownToTheEnd = INT32_MAX;

// What one decoded unit leaves to the next: a unit without a colour, contrast or field-offset
// command keeps the values of the unit before it. (Its rectangle and duration stay in the
// picture.) All zero for a new source.
struct UnitDecoderState {
  uint16_t color_nibbles = 0;     // nibble i: palette index of pixel value i
  uint16_t contrast_nibbles = 0;  // nibble i: contrast of pixel value i, 0 transparent
  // Read positions of the top and bottom field, counted from unit byte 4.
  std::array<uint16_t, 2> field_offsets{};
};

// End-of-line codes are four nibbles long and below 0x100.
constexpr uint32_t kEndOfLineLimit = 0x100;

// The half-byte reader of the run-length data: hands out the codes of one row of a field
// from a nibble position, high half of each byte first, and stops at a given position.
// Bytes past the data read as 0, so hostile offsets cost nothing but zero nibbles (each an
// end of line).
class NibbleReader {
 public:
  // Reads from nibble `position` until a code would start at `end` or later.
  NibbleReader(ByteView data, uint64_t position, uint64_t end) : data_(data), end_(end) { refill(position); }

  // One run-length code of 1 to 4 nibbles, or false when the data has ended: a first nibble
  // of 4 or more is a code of its own, otherwise the code grows by a nibble while it stays
  // below 0x10, 0x40, 0x100; at four nibbles a value below 0x100 is an end of line.
  bool next_code(uint32_t* code, bool* end_of_line) {
    // One comparison covers both a window running low and the end of the data.
    if (available_ < threshold_ && !refill(position())) return false;
    const uint32_t v = static_cast<uint32_t>(window_ >> 48);  // the next four nibbles
    // 1 nibble from 0x4000 on, 2 from 0x1000, 3 from 0x0400, else 4.
    const int length = 1 + (v < 0x4000) + (v < 0x1000) + (v < 0x0400);
    window_ <<= 4 * length;
    available_ -= length;
    *end_of_line = v < kEndOfLineLimit;  // only four-nibble codes are that small
    *code = v >> (16 - 4 * length);
    return true;
  }
  // Rows start on a byte: drops the low half of a byte whose high half was read.
  void align() {
    const uint64_t p = position();
    if ((p & 1) != 0) refill(p + 1);
  }
  // Nibbles read from the start of the data.
  uint64_t position() const { return window_position_ + static_cast<uint64_t>(loaded_ - available_); }

 private:
  // Loads the 16 nibbles (15 at an odd position) from `position` on; false when a code may
  // not start there.
  bool refill(uint64_t position) {
    window_position_ = position;
    const size_t byte = static_cast<size_t>(position >> 1);
    uint64_t w = 0;
    if (data_.contains(byte, 8)) {
      // Written out so that compilers make it one load and a byte swap.
      const uint8_t* p = data_.data() + byte;
      w = (uint64_t{p[0]} << 56) | (uint64_t{p[1]} << 48) | (uint64_t{p[2]} << 40) | (uint64_t{p[3]} << 32) |
          (uint64_t{p[4]} << 24) | (uint64_t{p[5]} << 16) | (uint64_t{p[6]} << 8) | uint64_t{p[7]};
    } else {
      for (size_t i = 0; i < 8; ++i) w = (w << 8) | data_.u8(byte + i);
    }
    const int odd = static_cast<int>(position & 1);
    window_ = w << (4 * odd);
    loaded_ = available_ = 16 - odd;
    // A code needs 4 nibbles in the window, and must start before the end: while fewer than
    // `stop` nibbles are left unread it may not.
    const int stop = end_ <= position ? loaded_ + 1
                     : end_ - position >= static_cast<uint64_t>(loaded_)
                         ? 0
                         : loaded_ - static_cast<int>(end_ - position) + 1;
    threshold_ = stop > 4 ? stop : 4;
    return available_ >= stop;
  }

  ByteView data_;
  // Positions are 64 bits wide: advancing past the 16-bit offsets must not wrap back.
  uint64_t end_;
  uint64_t window_position_ = 0;  // the position of the window's first nibble
  uint64_t window_ = 0;           // the next nibbles, the first in the top four bits
  int loaded_ = 0;                // nibbles the window held when loaded
  int available_ = 0;             // nibbles of the window not yet read
  int threshold_ = 0;             // below this many, refill (or stop)
};

// A picture being decoded: its rectangle in video pixels and its (right - left) x
// (bottom - top) bytes, rows from the top.
struct PictureArea {
  int32_t left;
  int32_t top;
  int32_t right;   // exclusive
  int32_t bottom;  // exclusive
  uint8_t* pixels;
};

// Writes `count` pixels of `value` into row y from column x on, clipped to the area.
void fill_run(const PictureArea& area, int32_t x, int32_t y, int32_t count, uint8_t value);

// Decodes one unit: `unit` starts at the unit's size field; bytes the view lacks read as 0.
// Uses and updates `state`; fills `image` except `decoded_entry`. The control sequences are
// followed as a player follows them, by their next-offsets until one points at itself or
// back: the display starts at the delay of the sequence with the (forced) start command (the
// first sequence's when there is none) and ends at the delay of the sequence with the stop
// command; without a reachable stop, `duration_ms` is kShownToTheEnd. An error, leaving `state`
// and `image` as they were, for a unit size below 4, an inverted display area, or when the
// picture cannot be allocated.
Status decode_unit(ByteView unit, UnitDecoderState& state, SubpictureImage& image);
// The same but the pixels, from the control sequences alone, failing where decode_unit fails
// (but for memory): the place, colours, times and forced flag into `image`, whose pixels are
// left as they were, and `state` without the field read positions that only the run-length
// data moves. What an export that copies a unit's bytes needs to know of it.
Status decode_unit_controls(ByteView unit, UnitDecoderState& state, SubpictureImage& image);

// A unit that nothing stops (duration kShownToTheEnd) lasts until the next unit of its
// substream starts at `next_start_ms`; without a next unit it stays to the end.
void end_at_next_unit(SubpictureImage& image, int64_t start_ms, std::optional<int64_t> next_start_ms);
// The same to the tick (both starts in 90 kHz ticks).
void end_at_next_unit_ticks(SubpictureImage& image, int64_t start_ticks, std::optional<int64_t> next_start_ticks);

}  // namespace norvix
