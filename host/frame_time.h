#pragma once
// The time the host gives a frame: frame f of a stream of hi/lo frames a second is at
// floor(f * lo / hi * 1000 + 0.5) ms, computed in double from left to right and clamped to
// the signed 32-bit range. Any stand-in host must use the same rounding, or a subtitle edge
// lands one frame apart from where the real host puts it.

#include <cmath>
#include <cstdint>
#include <limits>

#include "source/common/ticks.h"

namespace norvix {

inline int32_t frame_time_ms(int64_t frame, uint32_t rate_hi, uint32_t rate_lo) {
  if (rate_hi == 0) return 0;
  const double ms = std::floor(static_cast<double>(frame) * rate_lo / rate_hi * 1000.0 + 0.5);
  if (!(ms < static_cast<double>(std::numeric_limits<int32_t>::max()))) return std::numeric_limits<int32_t>::max();
  if (!(ms > static_cast<double>(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(ms);
}

// Frame f of a stream of hi/lo frames a second starts at floor(f * lo * 90000 / hi) ticks of
// the 90 kHz clock: exact in integers, where the host's milliseconds are rounded. -1 for a
// rate of 0 or a frame below 0.
inline int64_t frame_time_ticks(int64_t frame, uint32_t rate_hi, uint32_t rate_lo) {
  if (rate_hi == 0 || frame < 0 || frame > std::numeric_limits<int32_t>::max()) return -1;
  // frame * lo < 2^63; the rest of the division times 90000 stays below 2^49.
  const int64_t scaled = frame * static_cast<int64_t>(rate_lo);
  return scaled / rate_hi * kTicksPerSecond + scaled % rate_hi * kTicksPerSecond / rate_hi;
}

// The frame the host is drawing, in ticks: from its frame number and rate when those give the
// host's own milliseconds, so that a subtitle edge within a millisecond of a frame falls on
// the right side of it; from the milliseconds otherwise.
inline int64_t source_frame_ticks(int32_t source_frame_ms, int64_t source_frame, uint32_t rate_hi, uint32_t rate_lo) {
  const int64_t exact = frame_time_ticks(source_frame, rate_hi, rate_lo);
  if (exact >= 0 && frame_time_ms(source_frame, rate_hi, rate_lo) == source_frame_ms) return exact;
  return int64_t{source_frame_ms} * kTicksPerMs;
}

}  // namespace norvix
