#pragma once
// The drawing settings a VobSub index asks to start with: its org:, forced subs: and custom
// colors: lines. A VobSub pair's index and a Matroska S_VOBSUB track's CodecPrivate (the same
// text) are read into them alike.

#include "source/common/subpicture_source.h"
#include "source/vobsub/vobsub_index.h"

namespace norvix {

// Norvix shows one pixel value transparent with custom colours: the first that tridx: marks
// (value 0 when it marks none).
DrawingSettings initial_settings_of(const VobSubIndex& index);

}  // namespace norvix
