#pragma once
// One drawing-settings value with every field away from its default and each unlike the
// others, and the Config call that carries a value: compared as text, a call names every
// field, so a field that some path forgets (or mixes up with another) breaks the comparison.

#include <string>

#include "host/script_call.h"

namespace norvix::testing {

inline DrawingSettings every_field_set() {
  DrawingSettings s;
  s.offset_x = -21;
  s.offset_y = 34;
  s.time_offset_ms = 517;
  s.use_custom_colors = true;
  s.custom_colors = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  s.transparent_color = 2;
  s.forced_only = true;
  s.blend_by_contrast = true;
  return s;
}

// The Config call of `drawing` with the source's arguments fixed.
inline std::string config_line_of(const DrawingSettings& drawing) {
  ConfigSettings settings;
  settings.source_path = "VTS_01_1.VOB";
  settings.ifo_path = "VTS_01_0.IFO";
  settings.drawing = drawing;
  return config_call(settings);
}

}  // namespace norvix::testing
