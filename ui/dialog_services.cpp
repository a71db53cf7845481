/*
 * Default implementations of the overridable dialog services, forwarding to the platform layer and
 * the source opener.
 */
#include "ui/dialog_services.h"

#include "platform/file.h"

namespace norvix::ui {

std::optional<int64_t> DialogServices::file_status(const std::string& path) { return platform::file_size(path); }

bool DialogServices::start_worker(platform::WorkerProc proc, void* argument) {
  return platform::start_worker(proc, argument);
}

// Qualified because the bare name would find this member again and recurse without end.
Result<OpenedSource> DialogServices::open_source(const SourceRequest& request) { return norvix::open_source(request); }

}  // namespace norvix::ui
