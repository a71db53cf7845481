#pragma once
// Drawing the active subtitle into a frame: scaled from video pixels to the frame, shifted,
// clipped, coloured with the DVD palette or four custom colours, optionally mixed with the
// frame by the subtitle's contrast.

#include <array>
#include <cstdint>

#include "host/host_records.h"
#include "source/common/subpicture_source.h"

namespace norvix {

// A DVD contrast counts 0 (the frame shows through) to 15 (the colour covers it).
constexpr unsigned kFullContrast = 15;
constexpr unsigned kOpaqueAlpha = 255;
// The alpha of a contrast: k * 255 / 15, which is exactly 17k.
constexpr unsigned contrast_alpha(unsigned contrast) { return contrast * (kOpaqueAlpha / kFullContrast); }

// Draws `picture` into the frame rectangle [x1, x2) x [y1, y2) (y from the top), sampling it
// with 32.32 fixed-point steps. `custom_colors` null means: use the picture's colours, each
// painted fully unless `blend_by_contrast` mixes it with the frame by its contrast (custom
// colours are always painted fully). Mixing makes each channel
// (frame * (15 - k) + colour * k) / 15 for contrast k, rounded to nearest (the two are never
// equally near), and the top byte 0, as in every word the drawing writes.
void draw_subpicture(const FrameBitmap& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const SubpictureImage& picture, const std::array<uint32_t, 16>& palette,
                     const std::array<uint32_t, 4>* custom_colors, int transparent_value,
                     bool blend_by_contrast = false);

}  // namespace norvix
