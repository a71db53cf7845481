// The filter inside a host leaves the process alone; norvix.exe sets up its standard streams
// only. Windows ends a process without the signals that POSIX systems deliver, so staged files
// are removed on the ordinary paths only (Ctrl-C stops a job through its own handler).
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <initializer_list>

#include "platform/process.h"
#include "platform/staging_support.h"

namespace norvix::platform {

int detail::track_staged_file(const std::string&) { return -1; }
void detail::untrack_staged_file(int) {}
// No signal removes staged files here.
detail::CleanupSignalsHeld::CleanupSignalsHeld() : saved_{} {}
detail::CleanupSignalsHeld::~CleanupSignalsHeld() = default;

uint64_t detail::process_number() { return GetCurrentProcessId(); }

bool detail::process_is_gone(uint64_t number) {
  if (number == 0 || number > 0xFFFFFFFFu) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(number));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  // A process that ended while something still holds it is gone as well.
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

void remove_staged_files_on_signals() {}
void fail_writes_beyond_file_size_limit() {}
unsigned open_missing_standard_streams() { return 0; }

void use_binary_standard_streams() {
  for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace norvix::platform
