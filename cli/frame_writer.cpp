#include "cli/frame_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace norvix::cli {
namespace {
// One frame being filled, one being written, one to spare for uneven pipes.
constexpr size_t kSlots = 3;
// The system copies pipe data several times faster into page-aligned buffers than into
// buffers that start elsewhere, so every frame starts on a page.
constexpr size_t kFrameAlignment = 4096;
}  // namespace

FrameWriter::FrameWriter(size_t frame_bytes) : frame_bytes_(frame_bytes) {
  const size_t stride = (frame_bytes + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment;
  storage_.resize(stride * kSlots + kFrameAlignment);
  void* start = storage_.data();
  size_t room = storage_.size();
  auto* first = static_cast<uint8_t*>(std::align(kFrameAlignment, stride * kSlots, start, room));
  for (size_t i = 0; i < kSlots; ++i) free_.push_back(first + i * stride);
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

uint8_t* FrameWriter::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty() || result_ != Result::kWritten; });
  if (result_ != Result::kWritten) return nullptr;
  uint8_t* frame = free_.front();
  free_.pop_front();
  return frame;
}

void FrameWriter::submit(uint8_t* frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(frame);
  }
  changed_.notify_all();
}

void FrameWriter::release(uint8_t* frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(frame);
  }
  changed_.notify_all();
}

FrameWriter::Result FrameWriter::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return free_.size() == kSlots || result_ != Result::kWritten; });
  return result_;
}

void FrameWriter::write_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || closing_; });
    if (queued_.empty()) return;  // closing with nothing left
    uint8_t* frame = queued_.front();
    queued_.pop_front();
    if (result_ == Result::kWritten) {
      lock.unlock();
      errno = 0;
      const bool written = std::fwrite(frame, 1, frame_bytes_, stdout) == frame_bytes_;
      const int error = errno;
      lock.lock();
      if (!written) {
        result_ = error == EPIPE ? Result::kClosed : Result::kFailed;
        error_ = std::strerror(error != 0 ? error : EIO);
      }
    }
    free_.push_back(frame);
    changed_.notify_all();
  }
}

}  // namespace norvix::cli
