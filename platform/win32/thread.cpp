#include <windows.h>

#include <new>

#include "platform/thread.h"

namespace norvix::platform {
namespace {
struct WorkerStart {
  WorkerProc proc;
  void* argument;
  HMODULE module;  // the reference the thread gives back as it exits
};

DWORD WINAPI run_worker(LPVOID raw) {
  WorkerStart start = *static_cast<WorkerStart*>(raw);
  delete static_cast<WorkerStart*>(raw);
  start.proc(start.argument);
  // Releasing the module and ending the thread in one call: no code of the module runs after
  // the reference is gone.
  if (start.module != nullptr) FreeLibraryAndExitThread(start.module, 0);
  return 0;
}

// A counted reference on the module this function lives in (the DLL, or the program in tests).
HMODULE reference_own_module() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&run_worker), &module)) {
    return nullptr;
  }
  return module;
}
}  // namespace

bool start_worker(WorkerProc proc, void* argument) {
  HMODULE module = reference_own_module();
  if (module == nullptr) return false;
  auto* start = new (std::nothrow) WorkerStart{proc, argument, module};
  if (start == nullptr) {
    FreeLibrary(module);
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, run_worker, start, 0, nullptr);
  if (thread == nullptr) {
    delete start;
    FreeLibrary(module);
    return false;
  }
  CloseHandle(thread);
  return true;
}

int processors_available() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  int count = 0;
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  return count > 0 ? count : 1;
}

}  // namespace norvix::platform
