#pragma once
// Building the index of a VOB source beside its first file, with the progress display on
// stderr: what `norvix index` does, and what the commands that need an index do first when
// there is none.

#include "cli/source_loader.h"
#include "platform/result.h"

namespace norvix::cli {

// Scans the VOB files of a source opened with its IFO into the source's tables, writing the
// index file (first removing, and reporting as `command`, what killed runs left beside it).
// `*stopped` tells a Ctrl-C apart from a failure; nothing is written then.
Status build_index(LoadedSource& loaded, const char* command, bool* stopped);

}  // namespace norvix::cli
