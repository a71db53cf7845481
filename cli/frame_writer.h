#pragma once
// Frames written to stdout by a thread of their own. A frame-at-a-time filter between two
// pipes otherwise alternates: while it writes a frame the producer before it stalls, while it
// reads one the consumer after it idles. With the writing on its own thread, reading the next
// frame overlaps writing the last, as in a byte-wise copy.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "cli/host_frame.h"
#include "platform/result.h"
#include "platform/thread.h"

namespace norvix::cli {

class FrameWriter {
 public:
  FrameWriter(int32_t width, int32_t height);
  ~FrameWriter();  // waits for the queued frames
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // False when the writing thread could not be started: nothing is to be handed over then.
  bool running() const { return thread_.joinable(); }

  // A free frame to fill; null once writing has stopped, so that no more frames need to be
  // made.
  HostFrame* acquire();
  // Queues a frame from acquire() for writing.
  void submit(HostFrame* frame);
  // Returns a frame from acquire() unused.
  void release(HostFrame* frame);
  // Waits until everything queued has been written or writing stopped. Success when every
  // frame handed over was written, and also when the reader went away (a broken pipe: it has
  // all it wanted, and the frames after that were dropped); otherwise "stdout" and the
  // system's reason.
  Status finish();

 private:
  void write_loop();

  std::deque<HostFrame> frames_;
  platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  std::deque<HostFrame*> free_;
  std::deque<HostFrame*> queued_;
  bool closing_ = false;
  bool stopped_ = false;  // writing stopped: the reader went away or a write failed
  std::optional<Error> failure_;
  platform::JoinableThread thread_;  // last: started once the members above exist
};

}  // namespace norvix::cli
