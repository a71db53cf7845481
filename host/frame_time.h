#pragma once
// The time the host gives a frame: frame f of a stream of hi/lo frames a second is at
// floor(f * lo / hi * 1000 + 0.5) ms, computed in double from left to right and clamped to
// the signed 32-bit range. Any stand-in host must use the same rounding, or a subtitle edge
// lands one frame apart from where the real host puts it.

#include <cmath>
#include <cstdint>
#include <limits>

namespace norvix {

inline int32_t frame_time_ms(int64_t frame, uint32_t rate_hi, uint32_t rate_lo) {
  if (rate_hi == 0) return 0;
  const double ms = std::floor(static_cast<double>(frame) * rate_lo / rate_hi * 1000.0 + 0.5);
  if (!(ms < static_cast<double>(std::numeric_limits<int32_t>::max()))) return std::numeric_limits<int32_t>::max();
  if (!(ms > static_cast<double>(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(ms);
}

}  // namespace norvix
