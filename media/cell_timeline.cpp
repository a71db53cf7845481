#include "media/cell_timeline.h"

namespace norvix::media {

int64_t CellTimeline::frame_ticks(int64_t index) const {
  // index * 90000 * den / num, rounded half up; a title of hours stays far from overflow.
  const int64_t scaled = index * kTicksPerSecond * rate_denominator_;
  return (2 * scaled + rate_numerator_) / (2 * rate_numerator_);
}

void CellTimeline::on_picture(int cell, int64_t index, std::optional<int64_t> pts) {
  if (!pts || placed(cell)) return;
  offsets_[cell] = frame_ticks(index) - *pts;
}

void CellTimeline::place_after_end(int cell, int64_t pts, int64_t end_index) {
  if (placed(cell)) return;
  offsets_[cell] = frame_ticks(end_index) - pts;
}

}  // namespace norvix::media
