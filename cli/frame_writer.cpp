#include "cli/frame_writer.h"

#include <cerrno>
#include <cstdio>

#include "platform/file.h"

namespace norvix::cli {

namespace {
// One frame being filled, one being written, one to spare for uneven pipes.
constexpr size_t kSlots = 3;
}  // namespace

FrameWriter::FrameWriter(int32_t width, int32_t height) {
  for (size_t i = 0; i < kSlots; ++i) {
    frames_.emplace_back(width, height);
    free_.push_back(&frames_.back());
  }
  thread_ = std::thread([this] { write_loop(); });
}

FrameWriter::~FrameWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

HostFrame* FrameWriter::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty() || stopped_; });
  if (stopped_) return nullptr;
  HostFrame* frame = free_.front();
  free_.pop_front();
  return frame;
}

void FrameWriter::submit(HostFrame* frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(frame);
  }
  changed_.notify_all();
}

void FrameWriter::release(HostFrame* frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(frame);
  }
  changed_.notify_all();
}

Status FrameWriter::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return free_.size() == kSlots || stopped_; });
  if (failure_) return *failure_;
  return success();
}

void FrameWriter::write_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || closing_; });
    if (queued_.empty()) return;  // closing with nothing left
    HostFrame* frame = queued_.front();
    queued_.pop_front();
    if (!stopped_) {
      lock.unlock();
      const size_t bytes = frame->size_bytes();
      errno = 0;
      const bool written = std::fwrite(frame->bytes(), 1, bytes, stdout) == bytes;
      const int error = errno;
      lock.lock();
      if (!written) {
        stopped_ = true;
        // A reader that went away (EPIPE) has all it wanted.
        if (error != EPIPE) {
          failure_ = Error{"stdout", -1, "write failed: " + platform::error_text(error != 0 ? error : EIO)};
        }
      }
    }
    free_.push_back(frame);
    changed_.notify_all();
  }
}

}  // namespace norvix::cli
