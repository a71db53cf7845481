/*
 * Runs a procedure on a detached POSIX thread, passing it and its argument in a heap block that
 * the new thread copies and frees before the procedure begins.
 */
#include <pthread.h>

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
    // No thread exists to free the block, so it is freed here.
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

}  // namespace norvix::platform
