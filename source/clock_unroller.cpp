#include "source/clock_unroller.h"

#include <algorithm>
#include <cmath>

namespace norvix {
namespace {
constexpr double kTicksPerSecond = 90000.0;
constexpr int64_t kPalFrameTicks = 3600;
}  // namespace

int64_t frame_ticks(float frames_per_second) {
  if (!(frames_per_second > 0.0f)) return kPalFrameTicks;
  return std::llround(kTicksPerSecond / static_cast<double>(frames_per_second));
}

void ClockUnroller::on_clock(uint64_t scr) {
  if (scr == 0 || scr < previous_scr_) reset_ = true;
  previous_scr_ = scr;
}

int64_t ClockUnroller::on_time_stamp(uint64_t pts, bool video) {
  const int64_t stamp = static_cast<int64_t>(pts);
  if (reset_) {
    // Where the cell before ended on the timeline. Mapping the first new time stamp onto the
    // cell's last time stamp instead would lose a frame at every reset.
    // Never before the latest time stamp of the cell, so that times keep rising even where
    // a subpicture outlasts the video.
    int64_t end = last_pts_;
    if (latest_ >= 0) end = std::max(latest_, latest_video_ >= 0 ? latest_video_ + frame_ticks_ : latest_);
    offset_ += end - stamp;
    latest_video_ = -1;
    latest_ = -1;
    reset_ = false;
  }
  last_pts_ = stamp;
  latest_ = std::max(latest_, stamp);
  if (video) latest_video_ = std::max(latest_video_, stamp);
  return stamp + offset_;
}

}  // namespace norvix
