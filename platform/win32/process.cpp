// Inside a host the filter leaves the process alone: there is no command line on Windows, so
// these set up nothing, and staged files are removed on the ordinary paths only.
#include <windows.h>

#include "platform/process.h"
#include "platform/staging_support.h"

namespace norvix::platform {

int detail::track_staged_file(const std::string&) { return -1; }
void detail::untrack_staged_file(int) {}
// No signal removes staged files here.
detail::CleanupSignalsHeld::CleanupSignalsHeld() : saved_{} {}
detail::CleanupSignalsHeld::~CleanupSignalsHeld() = default;

uint64_t detail::process_number() { return GetCurrentProcessId(); }

void remove_staged_files_on_signals() {}
void fail_writes_beyond_file_size_limit() {}
unsigned open_missing_standard_streams() { return 0; }

}  // namespace norvix::platform
