#include "source/common/unit_greys.h"

namespace norvix {
namespace {

constexpr uint32_t kBrightest = 0xFE;     // the top of the ramp, as libavcodec has it
constexpr uint32_t kGreyWord = 0x010101;  // a level in each of red, green and blue
constexpr uint32_t kRampStep = 0x11;      // the fallback ramp: 16 levels from 0x00 to 0xFF

}  // namespace

SubpictureSource::Palette unit_greys(const std::array<uint8_t, 4>& colors) {
  SubpictureSource::Palette palette{};
  for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = i * kRampStep * kGreyWord;
  // The distinct indices of the visible values, in the order the values come.
  std::array<uint8_t, 4> indices{};
  uint32_t count = 0;
  for (uint8_t color : colors) {
    if ((color >> 4) == 0) continue;  // transparent: its index is not seen
    const uint8_t index = color & 0x0F;
    bool known = false;
    for (uint32_t k = 0; k < count; ++k) known = known || indices[k] == index;
    if (!known) indices[count++] = index;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t level = count == 1 ? kBrightest : k * kBrightest / (count - 1);
    palette[indices[k]] = level * kGreyWord;
  }
  return palette;
}

}  // namespace norvix
