/*
 * Moves encoding to a worker thread between two buffers: submit fills queued_, work empties it
 * through the encoder and puts the packets in made_, and take_packets collects them. One mutex
 * guards the buffers, the flags and failure_, and one condition variable wakes both sides. finish
 * lets the queue run empty and drains the encoder, while the destructor abandons what is queued.
 */
#include "media/encoding_stage.h"

#include <system_error>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace norvix::media {

// A depth of 0 becomes 1: with 0, submit would wait for room that never comes.
EncodingStage::EncodingStage(FrameEncoder& encoder, size_t depth) : encoder_(encoder), depth_(depth > 0 ? depth : 1) {
  try {
    thread_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    failure_ = make_error("cannot start the encoding thread");
  }
}

EncodingStage::~EncodingStage() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    queued_.clear();  // what is not encoded yet is not wanted any more
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status EncodingStage::submit(FramePtr frame, int64_t index) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_.size() < depth_ || failure_ || closing_; });
    if (failure_) return *failure_;
    queued_.push_back({std::move(frame), index});
  }
  changed_.notify_all();
  return success();
}

std::vector<PacketPtr> EncodingStage::take_packets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(made_, {});
}

Status EncodingStage::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = true;
  }
  changed_.notify_all();
  // After the join all packets are in made_, so one more take_packets gets the rest, those from
  // the drain included.
  if (thread_.joinable()) thread_.join();
  const std::optional<Error> failed = failure();
  if (failed) return *failed;
  return success();
}

std::optional<Error> EncodingStage::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void EncodingStage::work() {
  const FrameEncoder::PacketSink keep = [this](AVPacket* packet) -> Status {
    PacketPtr copy(av_packet_clone(packet));
    if (!copy) return make_error("out of memory");
    std::lock_guard<std::mutex> lock(mutex_);
    made_.push_back(std::move(copy));
    return success();
  };
  for (;;) {
    Queued next{};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || draining_ || !queued_.empty(); });
      if (closing_) return;
      if (queued_.empty()) break;  // draining, and everything is encoded
      next = std::move(queued_.front());
      queued_.pop_front();
    }
    changed_.notify_all();  // room for the next frame
    // Encoding runs without the mutex, so submit and take_packets are not held up by it; `keep`
    // locks the mutex itself and would deadlock if it were held here.
    Status encoded = encoder_.encode(next.frame.get(), next.index, keep);
    next.frame.reset();
    if (!encoded.ok()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = encoded.error();
        queued_.clear();
      }
      // Wakes a submit that waits for room, which then returns the failure.
      changed_.notify_all();
      return;
    }
  }
  Status drained = encoder_.finish(keep);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!drained.ok()) failure_ = drained.error();
}

}  // namespace norvix::media
