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

// The half-byte reader over the run-length data of both fields. Each field has its own read
// position; bytes past the data read as 0, so hostile offsets cost nothing but zero nibbles.
class NibbleReader {
 public:
  NibbleReader(ByteView data, uint32_t top_offset, uint32_t bottom_offset)
      : data_(data), field_offsets_{top_offset, bottom_offset} {}

  // The next nibble of the current field, high half of a byte first.
  uint8_t next_nibble() {
    if (nibble_pending_) {
      nibble_pending_ = false;
      return current_byte_ & 0x0F;
    }
    current_byte_ = data_.u8(field_offsets_[field_parity_]++);
    nibble_pending_ = true;
    return current_byte_ >> 4;
  }
  // Rows start on a byte: drops the low half of a byte whose high half was read.
  void align() { nibble_pending_ = false; }
  // Rows alternate between the fields.
  void switch_field() { field_parity_ ^= 1; }

  uint32_t field_offset(int field) const { return field_offsets_[field]; }
  int field_parity() const { return field_parity_; }

 private:
  ByteView data_;
  // 32 bits wide: advancing past 0xFFFF must not wrap back into the data.
  uint32_t field_offsets_[2];
  uint8_t field_parity_ = 0;
  bool nibble_pending_ = false;
  uint8_t current_byte_ = 0;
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
