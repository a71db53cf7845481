#pragma once
// The encoder on a thread of its own: while it encodes one frame, the next is decoded and
// drawn. Frames wait in a short queue (the caller waits while it is full, so the decoder never
// runs far ahead); the packets made come back in the encoder's order for the muxer, which
// stays on the calling thread with the audio.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "media/av_codec.h"
#include "media/video_encoder.h"
#include "platform/result.h"

namespace norvix::media {

class EncodingStage {
 public:
  static constexpr size_t kDefaultDepth = 3;

  // Starts the thread; a stage that could not start has its failure() set.
  explicit EncodingStage(FrameEncoder& encoder, size_t depth = kDefaultDepth);
  // Stops the thread; frames not encoded yet are dropped, and the encoder is not drained.
  ~EncodingStage();
  EncodingStage(const EncodingStage&) = delete;
  EncodingStage& operator=(const EncodingStage&) = delete;

  // Queues `frame` as frame `index`, once fewer than the depth wait. Once the encoder failed,
  // its failure (and the frame is dropped).
  Status submit(FramePtr frame, int64_t index);
  // The packets made since the last call, in the encoder's order.
  std::vector<PacketPtr> take_packets();
  // Encodes what is queued and drains the encoder; the thread ends. The first failure.
  Status finish();
  std::optional<Error> failure() const;

 private:
  struct Queued {
    FramePtr frame;
    int64_t index;
  };
  void work();

  FrameEncoder& encoder_;
  const size_t depth_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queued_;
  std::vector<PacketPtr> made_;
  std::optional<Error> failure_;
  bool closing_ = false;
  bool draining_ = false;
  std::thread thread_;
};

}  // namespace norvix::media
