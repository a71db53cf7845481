#pragma once
// What the command line needs to know about its error stream.

namespace norvix::platform {

// True when the standard error stream is a terminal (a progress bar can redraw itself there).
bool stderr_is_terminal();

}  // namespace norvix::platform

namespace norvix::platform {

// Asks for large buffers on standard input and output where they are pipes, so that whole
// frames pass in few steps. Nothing happens where the system has no such setting.
void enlarge_standard_pipes();

}  // namespace norvix::platform
