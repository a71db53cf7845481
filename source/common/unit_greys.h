#pragma once
// The colours of a unit whose source has no palette (a VobSub index without `palette:`, a
// Matroska track without CodecPrivate, as a stream copy by ffmpeg leaves them): greys chosen per
// unit from the palette indices its visible pixel values use, so that values with different
// indices never share a grey and text stays apart from its outline. The choice is the one
// libavcodec's DVD subtitle decoder makes without a palette: the visible values (contrast
// above 0), in the order 0 to 3, give their indices the levels of an even ramp from black to
// 0xFE, the first index met the darkest; a single index is 0xFE; values that share an index
// share its grey.

#include <array>
#include <cstdint>

#include "source/common/subpicture_source.h"

namespace norvix {

// The palette for a picture's four colours (SubpictureImage::colors: contrast in the high
// nibble, palette index in the low). The indices no visible value uses keep an even grey ramp.
SubpictureSource::Palette unit_greys(const std::array<uint8_t, 4>& colors);

}  // namespace norvix
