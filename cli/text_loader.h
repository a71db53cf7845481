#pragma once
// The recognition side of the command line (norvix_text.so), loaded by the export to a text
// format at its first use; see text/text_module.h.

#include "platform/result.h"
#include "text/text_module.h"

namespace norvix::cli {

// The module's functions: loaded from beside the program (a build tree) or from the library
// folder an install puts it in, once; later calls give the same. The error names the file
// and the reason.
Result<const text::TextFunctions*> load_text();

}  // namespace norvix::cli
