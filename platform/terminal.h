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

#include <cstddef>

namespace norvix::platform {

enum class OutputWrite {
  kWritten,     // every byte
  kReaderGone,  // the reader of a pipe went away: it has all it wanted
  kFailed,      // `*error` holds the reason (an errno)
};

// Writes `size` bytes to standard output through the C library's stream. A reader that went
// away shows as EPIPE on POSIX systems and as the pipe's own codes on Windows, whose C library
// reports them as another errno.
OutputWrite write_standard_output(const void* data, size_t size, int* error);

}  // namespace norvix::platform
