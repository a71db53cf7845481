#pragma once
// When a decoded unit is on screen, as a player shows it: what `units --json` lists and what
// the text export writes, from one computation.

#include <cstdint>

#include "source/common/subpicture_source.h"

namespace norvix {

struct UnitTimes {
  // From the entry's time plus the unit's start delay, in whole ms and to the 90 kHz tick.
  int64_t start_ms = 0;
  int64_t start_ticks = 0;
  // How long it is shown in ms; kShownToTheEnd when nothing ends it.
  int32_t shown_ms = 0;
  // Where it ends, to the tick: the entry's time plus the unit's stop. -1 when nothing ends it.
  int64_t end_ticks = -1;
  // Nothing stops the unit: it lasts to the title's end (known or not).
  bool to_the_end = false;
};

// The times of `image`, decoded from `entry`.
UnitTimes unit_times(const SubpictureEntry& entry, const SubpictureImage& image);

}  // namespace norvix
