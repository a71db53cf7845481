#include <windows.h>

#include <new>

#include "platform/thread.h"

namespace norvix::platform {
namespace {
struct WorkerStart {
  WorkerProc proc;
  void* argument;
};

DWORD WINAPI run_worker(LPVOID raw) {
  WorkerStart start = *static_cast<WorkerStart*>(raw);
  delete static_cast<WorkerStart*>(raw);
  start.proc(start.argument);
  return 0;
}
}  // namespace

bool start_worker(WorkerProc proc, void* argument) {
  auto* start = new (std::nothrow) WorkerStart{proc, argument};
  if (start == nullptr) return false;
  HANDLE thread = CreateThread(nullptr, 0, run_worker, start, 0, nullptr);
  if (thread == nullptr) {
    delete start;
    return false;
  }
  CloseHandle(thread);
  return true;
}

}  // namespace norvix::platform
