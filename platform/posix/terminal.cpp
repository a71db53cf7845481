/*
 * Helpers for the standard streams: a terminal test, larger pipe buffers and a write that tells a
 * departed reader from other failures.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace norvix::platform {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace norvix::platform

#include <errno.h>
#include <fcntl.h>

#include <cstdio>
#include <initializer_list>

namespace norvix::platform {

void enlarge_standard_pipes() {
#ifdef F_SETPIPE_SZ
  constexpr int kPipeBytes = 1 << 20;  // the default limit for unprivileged processes
  // The result is ignored: on a stream that is no pipe the call simply fails.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#endif
}

}  // namespace norvix::platform

namespace norvix::platform {

OutputWrite write_standard_output(const void* data, size_t size, int* error) {
  // Cleared first, so that an old errno is not taken for this write's reason.
  errno = 0;
  if (std::fwrite(data, 1, size, stdout) == size) return OutputWrite::kWritten;
  *error = errno != 0 ? errno : EIO;
  return *error == EPIPE ? OutputWrite::kReaderGone : OutputWrite::kFailed;
}

}  // namespace norvix::platform
