// A worker started through the platform runs its procedure with its argument, on a thread of
// its own, and needs nobody to wait for it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/thread.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace norvix {
namespace {
struct Handover {
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
  std::thread::id thread;
};

void record_run(void* argument) {
  auto* handover = static_cast<Handover*>(argument);
  std::lock_guard<std::mutex> lock(handover->mutex);
  handover->ran = true;
  handover->thread = std::this_thread::get_id();
  handover->done.notify_all();
}

TEST(StartWorker, RunsTheProcedureWithItsArgumentOnAnotherThread) {
  Handover handover;
  ASSERT_TRUE(platform::start_worker(record_run, &handover));
  std::unique_lock<std::mutex> lock(handover.mutex);
  handover.done.wait(lock, [&] { return handover.ran; });
  EXPECT_NE(handover.thread, std::this_thread::get_id());
}

TEST(ProcessorsAvailable, AtLeastOneAndNoMoreThanTheMachineHas) {
  const int available = platform::processors_available();
  EXPECT_GE(available, 1);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(static_cast<unsigned>(available), std::thread::hardware_concurrency());
  }
}

#ifdef __linux__
TEST(ProcessorsAvailable, CountsOnlyTheProcessorsTheAffinityLeaves) {
  // As under `taskset -c N`: one processor, however many the machine has.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int available = platform::processors_available();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(available, 1);
}
#endif

}  // namespace
}  // namespace norvix
