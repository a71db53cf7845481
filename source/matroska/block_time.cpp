#include "source/matroska/block_time.h"

#include "source/common/ticks.h"

namespace norvix::matroska {
namespace {

constexpr int64_t kNsPerMs = 1000000;
// Just past the timeline in ns either side of 0 (about 2^51): a time beyond it is refused
// before any product is formed, and every sum below it stays far from int64_t's end.
constexpr int64_t kPastTimelineNs = (kMaxTimelineMs + 1) * kNsPerMs;

constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

std::optional<int64_t> block_ticks(int64_t time, uint64_t scale_ns, uint32_t lace_index, uint64_t lace_duration_ns) {
  if (scale_ns == 0 || scale_ns > kMaxTimestampScale) return std::nullopt;
  const int64_t scale = static_cast<int64_t>(scale_ns);
  // |time| up to this keeps |time * scale| within kPastTimelineNs + scale.
  const int64_t most_units = kPastTimelineNs / scale + 1;
  if (time > most_units || time < -most_units) return std::nullopt;
  int64_t lace_ns = 0;
  if (lace_index > 0) {
    if (lace_duration_ns > static_cast<uint64_t>(2 * kPastTimelineNs) / lace_index) return std::nullopt;
    lace_ns = static_cast<int64_t>(lace_duration_ns * lace_index);
  }
  const int64_t ns = time * scale + lace_ns;
  const int64_t ms = floor_div(ns, kNsPerMs);
  const int64_t ticks = ms * kTicksPerMs + (ns - ms * kNsPerMs) * kTicksPerMs / kNsPerMs;
  // By the tick, not the millisecond: the timeline's last millisecond holds no tick past its start.
  if (!fits_timeline_ticks(ticks)) return std::nullopt;
  return ticks;
}

}  // namespace norvix::matroska
