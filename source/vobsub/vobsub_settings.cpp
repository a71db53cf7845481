/*
 * Carries a parsed index's picture shift, forced-only flag and custom colours into default drawing
 * settings, reducing four transparency flags to one pixel value.
 */
#include "source/vobsub/vobsub_settings.h"

#include <algorithm>

namespace norvix {

DrawingSettings initial_settings_of(const VobSubIndex& index) {
  // The index's time_offset_ms is not passed on: VobSubSource::load already adds it to each
  // entry's start.
  DrawingSettings settings;
  settings.offset_x = index.origin_x;
  settings.offset_y = index.origin_y;
  settings.forced_only = index.forced_only;
  settings.use_custom_colors = index.custom_colors;
  settings.custom_colors = index.colors;
  // Flags {false, true, false, true} give 1; the mark on value 3 is dropped.
  const auto first = std::find(index.transparent.begin(), index.transparent.end(), true);
  settings.transparent_color =
      first == index.transparent.end() ? 0 : static_cast<int32_t>(first - index.transparent.begin());
  return settings;
}

}  // namespace norvix
