/*
 * Asks the C runtime whether stderr is a terminal; pipes keep their size here.
 */
#include "platform/terminal.h"

#include <io.h>
#include <stdio.h>

namespace norvix::platform {

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace norvix::platform

namespace norvix::platform {

void enlarge_standard_pipes() {}

}  // namespace norvix::platform
