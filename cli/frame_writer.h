#pragma once
// Frames written to stdout by a thread of their own. A frame-at-a-time filter between two
// pipes otherwise alternates: while it writes a frame the producer before it stalls, while it
// reads one the consumer after it idles. With the writing on its own thread, reading the next
// frame overlaps writing the last, as in a byte-wise copy.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvix::cli {

class FrameWriter {
 public:
  enum class Result {
    kWritten,  // every frame handed over was written
    kClosed,   // the reader went away (broken pipe); the frames after that were dropped
    kFailed,   // another write error; see error()
  };

  explicit FrameWriter(size_t frame_bytes);
  ~FrameWriter();  // waits for the queued frames
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // A free frame buffer (page-aligned, frame_bytes long) to fill; null once writing has
  // stopped, so that no more frames need to be made.
  uint8_t* acquire();
  // Queues a buffer from acquire() for writing.
  void submit(uint8_t* frame);
  // Returns a buffer from acquire() unused.
  void release(uint8_t* frame);
  // Waits until everything queued has been written or writing stopped.
  Result finish();
  const std::string& error() const { return error_; }

 private:
  void write_loop();

  size_t frame_bytes_;
  std::vector<uint8_t> storage_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint8_t*> free_;
  std::deque<uint8_t*> queued_;
  bool closing_ = false;
  Result result_ = Result::kWritten;
  std::string error_;
  std::thread thread_;
};

}  // namespace norvix::cli
