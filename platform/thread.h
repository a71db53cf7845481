#pragma once
// Background workers: the dialog starts at most one and never waits for it.

namespace norvix::platform {

using WorkerProc = void (*)(void* argument);

// Starts a detached worker thread at normal priority; false when none could be started.
bool start_worker(WorkerProc proc, void* argument);

}  // namespace norvix::platform
