// A worker started through the platform runs its procedure with its argument, on a thread of
// its own, and needs nobody to wait for it. The platform's lock, condition and joinable thread
// hand work between threads as the frame writer uses them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

// Two threads add to one count under the lock: no increment is lost, and after join() the
// thread's last write is seen.
struct SharedCount {
  platform::Mutex mutex;
  long count = 0;
};
constexpr long kIncrements = 200000;

void add_many(void* argument) {
  auto* shared = static_cast<SharedCount*>(argument);
  for (long i = 0; i < kIncrements; ++i) {
    platform::MutexLock lock(shared->mutex);
    ++shared->count;
  }
}

TEST(JoinableThread, JoinWaitsForTheFunctionAndTheLockKeepsEveryIncrement) {
  SharedCount shared;
  platform::JoinableThread first;
  platform::JoinableThread second;
  ASSERT_TRUE(first.start(add_many, &shared));
  ASSERT_TRUE(second.start(add_many, &shared));
  EXPECT_FALSE(first.start(add_many, &shared));  // one thread per object
  first.join();
  second.join();
  EXPECT_FALSE(first.joinable());
  EXPECT_EQ(shared.count, 2 * kIncrements);
}

// A queue of numbers passed one at a time: the consumer waits for each, the producer for the
// slot to be free again; every number arrives, in order.
struct Slot {
  platform::Mutex mutex;
  platform::ConditionVariable changed;
  bool full = false;
  bool closed = false;
  int value = 0;
  std::vector<int> received;
};

void consume(void* argument) {
  auto* slot = static_cast<Slot*>(argument);
  platform::MutexLock lock(slot->mutex);
  for (;;) {
    slot->changed.wait(lock, [&] { return slot->full || slot->closed; });
    if (!slot->full) return;
    slot->received.push_back(slot->value);
    slot->full = false;
    slot->changed.notify_all();
  }
}

TEST(ConditionVariable, HandsEveryValueOverInOrder) {
  Slot slot;
  platform::JoinableThread consumer;
  ASSERT_TRUE(consumer.start(consume, &slot));
  constexpr int kValues = 1000;
  for (int i = 0; i < kValues; ++i) {
    platform::MutexLock lock(slot.mutex);
    slot.changed.wait(lock, [&] { return !slot.full; });
    slot.value = i;
    slot.full = true;
    slot.changed.notify_all();
  }
  {
    platform::MutexLock lock(slot.mutex);
    slot.changed.wait(lock, [&] { return !slot.full; });
    slot.closed = true;
    slot.changed.notify_all();
  }
  consumer.join();
  ASSERT_EQ(slot.received.size(), static_cast<size_t>(kValues));
  for (int i = 0; i < kValues; ++i) EXPECT_EQ(slot.received[static_cast<size_t>(i)], i);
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
