// A worker started through the platform runs its procedure with its argument, on a thread of
// its own, and needs nobody to wait for it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/thread.h"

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

}  // namespace
}  // namespace norvix
