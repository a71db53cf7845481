#include "source/dvd/clock_unroller.h"

#include <algorithm>
#include <cmath>

#include "source/common/ticks.h"

namespace norvix {
namespace {
constexpr int64_t kPalFrameTicks = kTicksPerSecond / 25;
// A VOBU end may lie this far beyond the cell's latest stamped picture (pictures without time
// stamps of their own, a group of pictures' worth); further, or before it, the navigation data
// do not fit the stream and the stamps are taken.
constexpr int64_t kLongestUnstampedEnd = kTicksPerSecond;
}  // namespace

int64_t frame_ticks(float frames_per_second) {
  if (!(frames_per_second > 0.0f)) return kPalFrameTicks;
  return std::llround(static_cast<double>(kTicksPerSecond) / static_cast<double>(frames_per_second));
}

int64_t ClockUnroller::stamped_end() const {
  if (latest_ < 0) return -1;
  return std::max(latest_, latest_video_ >= 0 ? latest_video_ + frame_ticks_ : latest_) + offset_;
}

void ClockUnroller::on_navigation(uint32_t sector, uint32_t start_ptm, uint32_t end_ptm, uint16_t vob_id,
                                  uint8_t cell_id, int64_t cell_playback_ticks) {
  if (reset_ && !cells_.empty()) {
    // The previous cell ends after its playback time (a whole number of frames, where the
    // VOBU end may count the audio too), or where its last VOBU ends; unless its stamps say
    // otherwise.
    const TimelineCell& previous = cells_.back();
    const int64_t stamped = stamped_end();
    const int64_t video_end = latest_video_ >= 0 ? latest_video_ + frame_ticks_ + offset_ : -1;
    int64_t end = previous.playback_ticks > 0 ? previous.start_ticks + previous.playback_ticks : previous.end_ticks;
    const bool fits = end >= stamped - frame_ticks_ && (video_end < 0 || end - video_end <= kLongestUnstampedEnd);
    if (!fits) end = stamped >= 0 ? stamped : last_pts_ + offset_;
    offset_ = end - static_cast<int64_t>(start_ptm);
    cell_awaits_offset_ = false;
    latest_video_ = -1;
    latest_ = -1;
    reset_ = false;
  }
  if (!navigation_cell_ || vob_id != vob_id_ || cell_id != cell_id_) {
    navigation_cell_ = true;
    vob_id_ = vob_id;
    cell_id_ = cell_id;
    cells_.push_back(TimelineCell{sector, sector, static_cast<int64_t>(start_ptm) + offset_, 0, cell_playback_ticks});
    // Placed by the first time stamp when no cell before it tells where it starts.
    cell_awaits_offset_ = reset_;
  }
  cells_.back().last_sector = sector;
  cells_.back().end_ticks = static_cast<int64_t>(end_ptm) + offset_;
}

int64_t ClockUnroller::on_time_stamp(uint64_t pts, bool video) {
  const int64_t stamp = static_cast<int64_t>(pts);
  if (reset_) {
    // Where the cell before ended on the timeline. Mapping the first new time stamp onto the
    // cell's last time stamp instead would lose a frame at every reset.
    // Never before the latest time stamp of the cell, so that times keep rising even where
    // a subpicture outlasts the video.
    const int64_t stamped = stamped_end();
    const int64_t end = stamped >= 0 ? stamped : last_pts_ + offset_;
    const int64_t moved = end - stamp - offset_;
    offset_ = end - stamp;
    if (cell_awaits_offset_) {
      cells_.back().start_ticks += moved;
      cells_.back().end_ticks += moved;
    }
    cell_awaits_offset_ = false;
    latest_video_ = -1;
    latest_ = -1;
    reset_ = false;
  }
  last_pts_ = stamp;
  latest_ = std::max(latest_, stamp);
  if (video) {
    latest_video_ = std::max(latest_video_, stamp);
    timeline_video_end_ = std::max(timeline_video_end_, stamp + offset_ + frame_ticks_);
  }
  return stamp + offset_;
}

int64_t ClockUnroller::end_ticks() const {
  if (cells_.empty()) return timeline_video_end_;
  const TimelineCell& last = cells_.back();
  const int64_t end = last.playback_ticks > 0 ? last.start_ticks + last.playback_ticks : last.end_ticks;
  return std::max(end, timeline_video_end_);
}

}  // namespace norvix
