#include "source/common/unit_times.h"

#include <algorithm>

namespace norvix {

UnitTimes unit_times(const SubpictureEntry& entry, const SubpictureImage& image) {
  UnitTimes times;
  times.start_ms = entry.start_ms + image.start_delay_ms;
  // The same start to the tick, where the source keeps it (the ms are cut from it).
  times.start_ticks =
      entry.start_ticks() + int64_t{image.start_delay_ms} * kTicksPerMs + image.start_delay_ticks_past_ms;
  const bool endless = image.duration_ms == kShownToTheEnd;
  times.to_the_end = endless || image.lasts_to_title_end;
  times.shown_ms = endless ? kShownToTheEnd : std::max(0, image.duration_ms - image.start_delay_ms);
  if (!endless) {
    const int64_t end = entry.start_ticks() + int64_t{image.duration_ms} * kTicksPerMs + image.duration_ticks_past_ms;
    times.end_ticks = std::max(end, times.start_ticks);
  }
  return times;
}

}  // namespace norvix
