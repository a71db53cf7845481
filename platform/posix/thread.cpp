/*
 * Wraps POSIX threads, mutexes and condition variables behind types that store the native objects
 * as raw bytes. Both ways of starting a thread pass the procedure and its argument through a
 * heap-allocated WorkerStart, which run_worker copies and frees before it calls the procedure.
 * Threads from start_worker are detached, while a JoinableThread keeps its thread's identity until
 * join.
 */
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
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
  // Freed before the work begins, so it does not stay allocated for as long as the thread runs.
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
    // No thread came into being to free the block, so it is still owned here.
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

namespace {
static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= alignof(std::max_align_t),
              "Mutex holds a pthread_mutex_t");
static_assert(sizeof(pthread_cond_t) <= 64 && alignof(pthread_cond_t) <= alignof(std::max_align_t),
              "ConditionVariable holds a pthread_cond_t");
static_assert(sizeof(pthread_t) <= 16, "JoinableThread holds a pthread_t");

pthread_mutex_t* native_mutex(unsigned char* bytes) { return reinterpret_cast<pthread_mutex_t*>(bytes); }
pthread_cond_t* native_condition(unsigned char* bytes) { return reinterpret_cast<pthread_cond_t*>(bytes); }
}  // namespace

// The default attributes need no allocation: initialisation cannot fail on the systems built for.
Mutex::Mutex() noexcept { pthread_mutex_init(new (native_) pthread_mutex_t, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(native_mutex(native_)); }
void Mutex::lock() noexcept { pthread_mutex_lock(native_mutex(native_)); }
void Mutex::unlock() noexcept { pthread_mutex_unlock(native_mutex(native_)); }

ConditionVariable::ConditionVariable() noexcept { pthread_cond_init(new (native_) pthread_cond_t, nullptr); }
ConditionVariable::~ConditionVariable() { pthread_cond_destroy(native_condition(native_)); }
// The caller must hold the mutex. It can wake without a notification, so the caller has to check
// its condition again.
void ConditionVariable::wait_once(Mutex& mutex) noexcept {
  pthread_cond_wait(native_condition(native_), native_mutex(mutex.native_));
}
void ConditionVariable::notify_all() noexcept { pthread_cond_broadcast(native_condition(native_)); }

bool JoinableThread::start(WorkerProc proc, void* argument) noexcept {
  if (started_) return false;
  auto* start = new (std::nothrow) WorkerStart{proc, argument};
  if (start == nullptr) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, run_worker, start) != 0) {
    delete start;
    return false;
  }
  // Copied as bytes because native_ is plain storage, not a pthread_t object; join copies it back.
  std::memcpy(native_, &thread, sizeof thread);
  started_ = true;
  return true;
}

void JoinableThread::join() noexcept {
  if (!started_) return;
  pthread_t thread;
  std::memcpy(&thread, native_, sizeof thread);
  pthread_join(thread, nullptr);
  // Lets the same object start another thread later and makes a second join do nothing.
  started_ = false;
}

int processors_available() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on: pinned to 2 of 16, it gets 2. If the call
  // fails, the number online is used.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace norvix::platform
