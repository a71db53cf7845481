#pragma once
// Background workers: the dialog starts at most one and never waits for it. And how many
// processors this process may run on, for work that is split among threads.

namespace norvix::platform {

using WorkerProc = void (*)(void* argument);

// Starts a detached worker thread at normal priority; false when none could be started. On
// Windows the thread holds a reference on the module that contains this code until its last
// instruction, so a host that frees the module while the worker finishes cannot unmap it
// under the thread.
bool start_worker(WorkerProc proc, void* argument);

// The processors the process may run on (its affinity, which `taskset` or a job object may
// narrow), at least 1.
int processors_available();

}  // namespace norvix::platform
