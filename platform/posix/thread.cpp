#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

#include "platform/thread.h"

namespace norvix::platform {
namespace {
struct WorkerStart {
  WorkerProc proc;
  void* argument;
};

void* run_worker(void* raw) {
  WorkerStart start = *static_cast<WorkerStart*>(raw);
  delete static_cast<WorkerStart*>(raw);
  start.proc(start.argument);
  return nullptr;
}
}  // namespace

bool start_worker(WorkerProc proc, void* argument) {
  auto* start = new (std::nothrow) WorkerStart{proc, argument};
  if (start == nullptr) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, run_worker, start) != 0) {
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

int processors_available() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace norvix::platform
