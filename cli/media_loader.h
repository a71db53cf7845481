#pragma once
// The libav* side of the command line (norvix_media.so), loaded by the commands that transcode
// at their first use; see media/media_module.h.

#include "media/media_module.h"
#include "platform/result.h"

namespace norvix::cli {

// The module's functions: loaded from beside the program (a build tree) or from the library
// folder an install puts it in, once; later calls give the same. The error names the file
// and the reason.
Result<const media::MediaFunctions*> load_media();

}  // namespace norvix::cli
