#include <windows.h>

#include <cstring>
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

namespace {
static_assert(sizeof(SRWLOCK) <= 64, "Mutex holds an SRWLOCK");
static_assert(sizeof(CONDITION_VARIABLE) <= 64, "ConditionVariable holds a CONDITION_VARIABLE");
static_assert(sizeof(HANDLE) <= 16, "JoinableThread holds a HANDLE");

SRWLOCK* native_lock(unsigned char* bytes) { return reinterpret_cast<SRWLOCK*>(bytes); }
CONDITION_VARIABLE* native_condition(unsigned char* bytes) { return reinterpret_cast<CONDITION_VARIABLE*>(bytes); }

// A joined thread's start: nothing of the module runs after join() returns, so no reference.
DWORD WINAPI run_joinable(LPVOID raw) {
  WorkerStart start = *static_cast<WorkerStart*>(raw);
  delete static_cast<WorkerStart*>(raw);
  start.proc(start.argument);
  return 0;
}
}  // namespace

// Slim reader/writer locks and condition variables need no destruction and cannot fail.
Mutex::Mutex() noexcept { InitializeSRWLock(new (native_) SRWLOCK); }
Mutex::~Mutex() = default;
void Mutex::lock() noexcept { AcquireSRWLockExclusive(native_lock(native_)); }
void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(native_lock(native_)); }

ConditionVariable::ConditionVariable() noexcept { InitializeConditionVariable(new (native_) CONDITION_VARIABLE); }
ConditionVariable::~ConditionVariable() = default;
void ConditionVariable::wait_once(Mutex& mutex) noexcept {
  SleepConditionVariableSRW(native_condition(native_), native_lock(mutex.native_), INFINITE, 0);
}
void ConditionVariable::notify_all() noexcept { WakeAllConditionVariable(native_condition(native_)); }

bool JoinableThread::start(WorkerProc proc, void* argument) noexcept {
  if (started_) return false;
  auto* start = new (std::nothrow) WorkerStart{proc, argument, nullptr};
  if (start == nullptr) return false;
  HANDLE thread = CreateThread(nullptr, 0, run_joinable, start, 0, nullptr);
  if (thread == nullptr) {
    delete start;
    return false;
  }
  std::memcpy(native_, &thread, sizeof thread);
  started_ = true;
  return true;
}

void JoinableThread::join() noexcept {
  if (!started_) return;
  HANDLE thread;
  std::memcpy(&thread, native_, sizeof thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  started_ = false;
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
