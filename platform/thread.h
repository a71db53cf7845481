#pragma once
// Threads and their synchronisation, on the system's own primitives: the Windows builds then
// need no threading runtime beyond what Windows ships. And how many processors this process
// may run on, for work that is split among threads.

#include <cstddef>

namespace norvix::platform {

using WorkerProc = void (*)(void* argument);

// Starts a detached worker thread at normal priority; false when none could be started. On
// Windows the thread holds a reference on the module that contains this code until its last
// instruction, so a host that frees the module while the worker finishes cannot unmap it
// under the thread. The dialog starts at most one and never waits for it.
bool start_worker(WorkerProc proc, void* argument);

// A mutual exclusion lock, not recursive. Neither copied nor moved: threads hold its address.
class Mutex {
 public:
  Mutex() noexcept;
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;

 private:
  friend class ConditionVariable;
  // The system's lock lives here: its size differs between systems and word sizes, and its
  // header stays out of every file that includes this one.
  static constexpr size_t kNativeBytes = 64;
  alignas(alignof(std::max_align_t)) unsigned char native_[kNativeBytes];
};

// Holds a Mutex from construction to destruction; unlock() and lock() let go of it for a while.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) noexcept : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() noexcept {
    mutex_.unlock();
    held_ = false;
  }
  void lock() noexcept {
    mutex_.lock();
    held_ = true;
  }
  Mutex& mutex() { return mutex_; }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// Threads that wait for a state another thread makes, under the Mutex that guards the state.
class ConditionVariable {
 public:
  ConditionVariable() noexcept;
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // Waits until `done()` holds; `lock` holds the mutex before and after, and is let go of while
  // waiting. A wakeup without a change only asks `done` again.
  template <typename Done>
  void wait(MutexLock& lock, Done done) {
    while (!done()) wait_once(lock.mutex());
  }
  void notify_all() noexcept;

 private:
  void wait_once(Mutex& mutex) noexcept;
  static constexpr size_t kNativeBytes = 64;
  alignas(alignof(std::max_align_t)) unsigned char native_[kNativeBytes];
};

// A thread that its owner waits for: join() returns once the thread's function has returned.
// The destructor joins a thread that was started and not joined.
class JoinableThread {
 public:
  JoinableThread() = default;
  ~JoinableThread() { join(); }
  JoinableThread(const JoinableThread&) = delete;
  JoinableThread& operator=(const JoinableThread&) = delete;

  // Runs proc(argument) on a new thread; false when none could be started (or one runs).
  bool start(WorkerProc proc, void* argument) noexcept;
  bool joinable() const { return started_; }
  void join() noexcept;

 private:
  static constexpr size_t kNativeBytes = 16;
  alignas(alignof(std::max_align_t)) unsigned char native_[kNativeBytes] = {};
  bool started_ = false;
};

// The processors the process may run on (its affinity, which `taskset` or a job object may
// narrow), at least 1.
int processors_available();

}  // namespace norvix::platform
