#pragma once
// The other direction of the unit decoder: a picture (rectangle, pixels 0..3, colours and
// contrasts, start and stop, forced start) as one DVD subpicture unit, for sources that keep
// pictures rather than units.

#include <cstdint>
#include <vector>

#include "platform/result.h"

namespace norvix {

class SubpictureImage;

// The largest area coordinate a unit's display-area command holds (12 bits).
constexpr int32_t kLargestAreaCoordinate = 4095;

// The unit that decodes back to `image`: its rows run-length coded in two interlaced fields,
// then one control sequence at the start delay (forced or ordinary start, colours, contrasts,
// area, field offsets) and one at the end that stops the display (none when the picture is
// shown to the end). Delays count 1024/90 ms: each time becomes the first tick at or after
// it, which gives back exactly a time the decoder made from a tick. An empty picture becomes
// one transparent pixel. An error when the rectangle does not fit the 12-bit area fields or
// the coded unit does not fit its 16-bit size.
Result<std::vector<uint8_t>> encode_unit(const SubpictureImage& image);

}  // namespace norvix
