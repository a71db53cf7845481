#pragma once
// How the subtitles are drawn over the video: one value that the filter's instance, its saved
// script line, the configuration dialog, the command line's options and a source's own file
// (a VobSub index's org:, custom colors: and forced subs:) all speak.

#include <array>
#include <cstdint>

namespace norvix {

struct DrawingSettings {
  static constexpr int kColorCount = 4;

  int32_t offset_x = 0;  // video pixels, added to every unit's place
  int32_t offset_y = 0;
  int32_t time_offset_ms = 0;  // a frame at t shows the subtitle of t - offset
  bool use_custom_colors = false;
  std::array<uint32_t, kColorCount> custom_colors{};  // 0x00RRGGBB for pixel values 0..3
  int32_t transparent_color = 0;                      // 0..3: the value custom colours leave transparent
  bool forced_only = false;                           // draw and export only the forced units
  bool blend_by_contrast = false;                     // mix by the unit's contrast instead of painting
};

// What a source's file asks the drawing to start with replaces the place, the forced-only
// switch and the colours of `current`; the time offset and the blending are the user's alone.
DrawingSettings started_as_asked(DrawingSettings current, const DrawingSettings& asked);

}  // namespace norvix
