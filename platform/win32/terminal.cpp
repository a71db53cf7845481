#include "platform/terminal.h"

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <cstdio>

namespace norvix::platform {

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace norvix::platform

namespace norvix::platform {

void enlarge_standard_pipes() {}

}  // namespace norvix::platform

namespace norvix::platform {

// Past the C library: its streams report a reader that went away as EINVAL, and leave no
// system code to tell it from a real fault.
OutputWrite write_standard_output(const void* data, size_t size, int* error) {
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const auto* bytes = static_cast<const char*>(data);
  constexpr size_t kMaxWrite = 1u << 30;  // WriteFile counts in 32 bits
  while (size > 0) {
    const DWORD asked = static_cast<DWORD>(size < kMaxWrite ? size : kMaxWrite);
    DWORD written = 0;
    if (!WriteFile(out, bytes, asked, &written, nullptr) || written == 0) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED) {
        return OutputWrite::kReaderGone;
      }
      *error = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
      return OutputWrite::kFailed;
    }
    bytes += written;
    size -= written;
  }
  return OutputWrite::kWritten;
}

}  // namespace norvix::platform
