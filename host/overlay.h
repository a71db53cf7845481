#pragma once
// Drawing the active subtitle into a frame: scaled from video pixels to the frame, shifted,
// clipped, coloured with the DVD palette or four custom colours.

#include <array>
#include <cstdint>

#include "host/host_records.h"
#include "source/subpicture_source.h"

namespace norvix {

// Draws `picture` into the frame rectangle [x1, x2) x [y1, y2) (y from the top), sampling it
// with 32.32 fixed-point steps. `custom_colors` null means: use the picture's colours.
void draw_subpicture(const FrameBitmap& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const SubpictureImage& picture, const std::array<uint32_t, 16>& palette,
                     const std::array<uint32_t, 4>* custom_colors, int transparent_value);

// The run callback: draws the subtitle due at the frame's time. Always 0.
int NORVIX_CDECL filter_run(const ActivationRecord* activation, const HostFunctions* host);

}  // namespace norvix
