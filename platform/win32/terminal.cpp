#include "platform/terminal.h"

#include <io.h>
#include <stdio.h>

namespace norvix::platform {

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace norvix::platform
