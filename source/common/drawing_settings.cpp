#include "source/common/drawing_settings.h"

namespace norvix {

DrawingSettings started_as_asked(DrawingSettings current, const DrawingSettings& asked) {
  current.offset_x = asked.offset_x;
  current.offset_y = asked.offset_y;
  current.forced_only = asked.forced_only;
  current.use_custom_colors = asked.use_custom_colors;
  // Colours that a file leaves switched off are not the file's to choose.
  if (asked.use_custom_colors) {
    current.custom_colors = asked.custom_colors;
    current.transparent_color = asked.transparent_color;
  }
  return current;
}

}  // namespace norvix
