#pragma once
// Where the time stamps of each cell land on the output's timeline. The video is one run of
// frames, frame i at i frame durations, whatever the cells' clocks do; a cell's other streams
// (its audio) follow its pictures: a time stamp of cell c is moved by as much as the first
// stamped picture of cell c moved to take its place in the run of frames.

#include <cstdint>
#include <map>
#include <optional>

#include "source/common/ticks.h"

namespace norvix::media {

using norvix::kTicksPerSecond;

class CellTimeline {
 public:
  // Frames a second as rate_numerator / rate_denominator.
  CellTimeline(int64_t rate_numerator, int64_t rate_denominator)
      : rate_numerator_(rate_numerator), rate_denominator_(rate_denominator) {}

  // Output time of frame `index`, in ticks, rounded to the nearest tick.
  int64_t frame_ticks(int64_t index) const;

  // A decoded picture, in display order: its cell, its place in the run of frames and its time
  // stamp (none when the picture carries none). The first stamped picture of a cell fixes
  // where that cell goes.
  void on_picture(int cell, int64_t index, std::optional<int64_t> pts);
  // A cell that has no picture (audio past the video's end) goes on where the output ends:
  // its first time stamp `pts` lands at frame `end_index`.
  void place_after_end(int cell, int64_t pts, int64_t end_index);

  // Places `cell` by its own offset: its time stamp `pts` lands at `pts + offset` ticks.
  void set_offset(int cell, int64_t offset) { offsets_[cell] = offset; }

  bool placed(int cell) const { return offsets_.count(cell) != 0; }
  // Time stamp `pts` of a placed cell on the output's timeline, in ticks.
  int64_t place(int cell, int64_t pts) const { return pts + offsets_.at(cell); }

 private:
  int64_t rate_numerator_;
  int64_t rate_denominator_;
  std::map<int, int64_t> offsets_;
};

}  // namespace norvix::media
