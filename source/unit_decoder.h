#pragma once
// Decoding of one DVD subpicture unit: control commands and the interlaced run-length bitmap.

#include <array>
#include <cstdint>

namespace norvix {

// What one decoded unit leaves to the next: a unit without a colour, contrast or field-offset
// command keeps the values of the unit before it.
struct UnitDecoderState {
  uint16_t color_nibbles = 0;
  uint16_t contrast_nibbles = 0;
  std::array<uint16_t, 2> field_offsets{};
};

}  // namespace norvix
