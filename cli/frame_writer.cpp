/*
 * Passes a fixed set of frames round between a caller and a writing thread: acquire takes one from
 * the free list, submit queues it, and write_loop writes it and puts it back. One mutex guards
 * both lists and the flags; one condition variable serves waits for different conditions, hence
 * notify_all. Once a write does not succeed, stopped_ makes the loop recycle queued frames
 * unwritten.
 */
#include "cli/frame_writer.h"

#include "platform/file.h"
#include "platform/terminal.h"

namespace norvix::cli {

namespace {
// One frame being filled, one being written, one to spare for uneven pipes.
constexpr size_t kSlots = 3;
}  // namespace

FrameWriter::FrameWriter(int32_t width, int32_t height) {
  for (size_t i = 0; i < kSlots; ++i) {
    frames_.emplace_back(width, height);
    // A deque growing at its end leaves its elements in place, so these pointers stay valid.
    free_.push_back(&frames_.back());
  }
  thread_.start([](void* writer) { static_cast<FrameWriter*>(writer)->write_loop(); }, this);
}

FrameWriter::~FrameWriter() {
  {
    platform::MutexLock lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

HostFrame* FrameWriter::acquire() {
  platform::MutexLock lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty() || stopped_; });
  if (stopped_) return nullptr;
  HostFrame* frame = free_.front();
  free_.pop_front();
  return frame;
}

void FrameWriter::submit(HostFrame* frame) {
  {
    platform::MutexLock lock(mutex_);
    queued_.push_back(frame);
  }
  changed_.notify_all();
}

void FrameWriter::release(HostFrame* frame) {
  {
    platform::MutexLock lock(mutex_);
    free_.push_back(frame);
  }
  changed_.notify_all();
}

Status FrameWriter::finish() {
  platform::MutexLock lock(mutex_);
  // A frame still held from acquire() counts as missing: submit or release it first, or this waits
  // until writing stops.
  changed_.wait(lock, [this] { return free_.size() == kSlots || stopped_; });
  if (failure_) return *failure_;
  return success();
}

void FrameWriter::write_loop() {
  platform::MutexLock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || closing_; });
    if (queued_.empty()) return;  // closing with nothing left
    HostFrame* frame = queued_.front();
    queued_.pop_front();
    if (!stopped_) {
      // Unlocked during the write, so that the caller can fill and queue another frame while the
      // pipe blocks.
      lock.unlock();
      int error = 0;
      const platform::OutputWrite outcome =
          platform::write_standard_output(frame->bytes(), frame->size_bytes(), &error);
      lock.lock();
      if (outcome != platform::OutputWrite::kWritten) stopped_ = true;
      // A reader that went away has all it wanted.
      if (outcome == platform::OutputWrite::kFailed) {
        failure_ = Error{"stdout", -1, "write failed: " + platform::error_text(error)};
      }
    }
    free_.push_back(frame);
    changed_.notify_all();
  }
}

}  // namespace norvix::cli
