#pragma once
// Decoding of one DVD subpicture unit: control commands and the interlaced run-length bitmap.
// The unit is parsed from a bounded view of its bytes, so it can be decoded without a stream;
// SubpictureSource::decode gathers those bytes from the packs of a VOB sequence.

#include <array>
#include <cstdint>

#include "source/byte_view.h"

namespace norvix {

class SubpictureImage;

// The unit's own layout: size, control offset, then run-length data and control sequences.
constexpr uint32_t kUnitHeadSize = 4;
// Control delays count 1024 ticks of the 90 kHz clock.
constexpr double kDelayUnitMs = 11.377777777777778;

// The commands of a control sequence.
enum class SubpictureCommand : uint8_t {
  kForcedStart = 0x00,
  kStartDisplay = 0x01,
  kStopParsing = 0x02,  // the unit's last sequence holds it
  kSetColor = 0x03,
  kSetContrast = 0x04,
  kSetDisplayArea = 0x05,
  kSetFieldOffsets = 0x06,
  kEndOfSequence = 0xFF,
};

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

// The half-byte reader over the run-length data of both fields. Each field has its own read
// position, counted in nibbles; bytes past the data read as 0, so hostile offsets cost
// nothing but zero nibbles.
class NibbleReader {
 public:
  NibbleReader(ByteView data, uint32_t top_offset, uint32_t bottom_offset)
      : data_(data), positions_{uint64_t{top_offset} * 2, uint64_t{bottom_offset} * 2} {}

  // The next nibble of the current field, high half of a byte first.
  uint8_t next_nibble() { return nibble_at(data_, positions_[field_parity_]++); }

  // One run-length code of 1 to 4 nibbles from the current field: a first nibble of 4 or more
  // is a code of its own, otherwise the code grows by a nibble while it stays below 0x10,
  // 0x40, 0x100 (at four nibbles, a value below 0x100 is an end of line).
  uint32_t next_code(bool* end_of_line) { return read_code(data_, positions_[field_parity_], end_of_line); }

  // The same at nibble position n of `data`, moving n past the code.
  static uint32_t read_code(ByteView data, uint64_t& n, bool* end_of_line) {
    const size_t byte = static_cast<size_t>(n >> 1);
    if (byte + 3 > data.size()) return read_code_by_nibbles(data, n, end_of_line);
    // The next four nibbles at once, from the three bytes that hold them.
    const uint8_t* p = data.data() + byte;
    const uint32_t bits = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    const uint32_t v = (bits >> ((n & 1) != 0 ? 4 : 8)) & 0xFFFF;
    *end_of_line = false;
    if (v >= 0x4000) {
      n += 1;
      return v >> 12;
    }
    if (v >= 0x1000) {
      n += 2;
      return v >> 8;
    }
    if (v >= 0x0400) {
      n += 3;
      return v >> 4;
    }
    n += 4;
    *end_of_line = v < kEndOfLineLimit;
    return v;
  }

  // Rows start on a byte: drops the low half of a byte whose high half was read.
  void align() { positions_[field_parity_] = (positions_[field_parity_] + 1) & ~uint64_t{1}; }
  // Rows alternate between the fields.
  void switch_field() { field_parity_ ^= 1; }

  // Bytes of the field's data read so far (a byte whose high half was read counts).
  uint64_t field_offset(int field) const { return (positions_[field] + 1) >> 1; }
  int field_parity() const { return field_parity_; }
  ByteView data() const { return data_; }
  // The current field's read position in nibbles, for loops that keep it in a register.
  uint64_t& position() { return positions_[field_parity_]; }

 private:
  static uint8_t nibble_at(ByteView data, uint64_t n) {
    const uint8_t byte = data.u8(static_cast<size_t>(n >> 1));
    return (n & 1) != 0 ? byte & 0x0F : byte >> 4;
  }
  static uint32_t read_code_by_nibbles(ByteView data, uint64_t& n, bool* end_of_line) {
    uint32_t code = nibble_at(data, n++);
    *end_of_line = false;
    if (code >= 0x4) return code;
    code = (code << 4) | nibble_at(data, n++);
    if (code >= 0x10) return code;
    code = (code << 4) | nibble_at(data, n++);
    if (code >= 0x40) return code;
    code = (code << 4) | nibble_at(data, n++);
    *end_of_line = code < kEndOfLineLimit;
    return code;
  }

  ByteView data_;
  // 64 bits wide: advancing past the 16-bit offsets must not wrap back into the data.
  uint64_t positions_[2];
  uint8_t field_parity_ = 0;
};

// A picture being decoded: its rectangle in video pixels and its (right - left) x
// (bottom - top) bytes, rows from the top.
struct PictureArea {
  int32_t left;
  int32_t top;
  int32_t right;  // exclusive
  int32_t bottom;  // exclusive
  uint8_t* pixels;
};

// Writes `count` pixels of `value` into row y from column x on, clipped to the area.
void fill_run(const PictureArea& area, int32_t x, int32_t y, int32_t count, uint8_t value);

// Decodes one unit: `unit` starts at the unit's size field; bytes the view lacks read as 0.
// Uses and updates `state`; fills `image` except `decoded_entry`. False, leaving `state` and
// `image` as they were, for a unit size below 4, an inverted display area, or when the
// picture cannot be allocated.
bool decode_unit(ByteView unit, UnitDecoderState& state, SubpictureImage& image);

}  // namespace norvix
