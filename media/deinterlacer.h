#pragma once
// Interlaced pictures made whole by libavfilter's bwdif, one picture out for each picture in
// (its "send_frame" mode), so that the frame count and every frame's time stay as decoded. A
// picture comes out once the one after it is in (bwdif looks at both neighbours); the last
// ones when the run ends.

#include <deque>

#include "media/av_codec.h"
#include "platform/result.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace norvix::media {

class Deinterlacer {
 public:
  Deinterlacer() = default;
  ~Deinterlacer();
  Deinterlacer(const Deinterlacer&) = delete;
  Deinterlacer& operator=(const Deinterlacer&) = delete;

  // Takes `picture` (its reference); its size and format are those of the first picture given.
  Status push(FramePtr picture);
  // Lets the last pictures out.
  Status finish();
  // The next picture out, in the order they went in; none while it waits for more.
  Result<FramePtr> take();

 private:
  Status start(const AVFrame& first);

  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int format_ = -1;
};

}  // namespace norvix::media
