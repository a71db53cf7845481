// Signals and standard descriptors of the command-line process, and the list of staged files
// that a signal removes. The handler only reads that list and calls unlink, signal and raise,
// all safe in a signal handler; the list is fixed storage with atomic slot states.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "platform/staging_support.h"

namespace norvix::platform {
namespace {
// More staged files than any command has at once (the export has two).
constexpr int kStagedSlots = 32;
constexpr size_t kStagedPathBytes = 4096;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int kStandardDescriptors = 3;

enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
struct StagedSlot {
  std::atomic<int> state{kFree};
  char path[kStagedPathBytes];
};
StagedSlot g_staged[kStagedSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

extern "C" void remove_staged_files_and_end(int signal_number) {
  const int saved_errno = errno;
  for (StagedSlot& slot : g_staged) {
    if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path);
  }
  // The signal's own action now ends the process, with the status a shell expects.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved_errno;
}
}  // namespace

int detail::track_staged_file(const std::string& path) {
  if (path.size() >= kStagedPathBytes) return -1;
  for (int i = 0; i < kStagedSlots; ++i) {
    int expected = kFree;
    if (!g_staged[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(g_staged[i].path, path.c_str(), path.size() + 1);
    g_staged[i].state.store(kLive, std::memory_order_release);
    return i;
  }
  return -1;
}

void detail::untrack_staged_file(int slot) {
  if (slot >= 0 && slot < kStagedSlots) g_staged[slot].state.store(kFree, std::memory_order_release);
}

static_assert(sizeof(sigset_t) <= 256, "the saved signal set fits");

detail::CleanupSignalsHeld::CleanupSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kCleanupSignals) sigaddset(&held, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(saved_));
}

detail::CleanupSignalsHeld::~CleanupSignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

uint64_t detail::process_number() { return static_cast<uint64_t>(::getpid()); }

bool detail::process_is_gone(uint64_t number) {
  const auto pid = static_cast<pid_t>(number);
  // A number beyond what a process id holds names no process of this machine, yet nothing
  // says it is gone: leave its file.
  if (pid <= 0 || static_cast<uint64_t>(pid) != number) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_staged_files_on_signals() {
  for (int signal_number : kCleanupSignals) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_staged_files_and_end;
    sigemptyset(&action.sa_mask);
    // The other cleanup signals wait while one removes the files.
    for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void fail_writes_beyond_file_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

// POSIX streams have no text mode.
void use_binary_standard_streams() {}

unsigned open_missing_standard_streams() {
  unsigned closed = 0;
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free number, which is this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
    closed |= 1u << fd;
  }
  return closed;
}

}  // namespace norvix::platform
