#pragma once
// The two colour forms: pixels, palette entries and custom colours are 0x00RRGGBB; the
// platform's brushes and colour dialog take 0x00BBGGRR.

#include <cstdint>

namespace norvix::ui {

using ColorValue = uint32_t;  // 0x00BBGGRR, the platform's form

// Exchanges the lowest and the third byte, which converts either way.
constexpr uint32_t swap_red_blue(uint32_t value) {
  return ((value & 0xFFu) << 16) | (value & 0xFF00u) | ((value >> 16) & 0xFFu);
}

}  // namespace norvix::ui
