#pragma once
// The source an instance's stored paths name, for instances set up without the dialog (a
// replayed script, a copy) and for the start callback: opened by the one source opener, with
// one sentence naming the file when it cannot be used.

#include "host/filter_instance.h"
#include "platform/result.h"
#include "source/opener/source_opener.h"

namespace norvix {

// Opens the source that the instance's stored paths name, selecting substream `substream`. A VOB source
// without a usable index is still opened (the dialog can index it); the error is for what
// cannot be opened at all.
Result<OpenedSource> open_stored_source(const FilterInstance& fi, int substream);

// A usable source for drawing: opened from the stored paths when the instance has none, its
// index loaded when a VOB source has none yet. The error is one sentence naming the file.
Status prepare_source(FilterInstance& fi);

}  // namespace norvix
