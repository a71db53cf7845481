#pragma once
// What the command line needs to know about its error stream.

namespace norvix::platform {

// True when the standard error stream is a terminal (a progress bar can redraw itself there).
bool stderr_is_terminal();

}  // namespace norvix::platform
