#include "platform/terminal.h"

#include <unistd.h>

namespace norvix::platform {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace norvix::platform

#include <fcntl.h>
#include <initializer_list>

namespace norvix::platform {

void enlarge_standard_pipes() {
#ifdef F_SETPIPE_SZ
  constexpr int kPipeBytes = 1 << 20;  // the default limit for unprivileged processes
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#endif
}

}  // namespace norvix::platform
