#pragma once
// The 90 kHz clock of DVD time stamps and control delays, and the span of the timeline: every
// reader refuses a time beyond it, every writer checks it before writing, so what Norvix
// writes it reads again.

#include <cstdint>
#include <limits>

namespace norvix {

constexpr int64_t kTicksPerSecond = 90000;
constexpr int64_t kTicksPerMs = kTicksPerSecond / 1000;

// The host counts a frame's time in signed 32-bit milliseconds, so no time beyond that span can
// ever be shown; it is also what a VobSub index's "HHH:MM:SS:mmm" and a Matroska time in ms
// hold without loss. In ticks it is far from int64_t's end, so arithmetic on it cannot overflow.
constexpr int64_t kMaxTimelineMs = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxTimelineTicks = kMaxTimelineMs * kTicksPerMs;

constexpr bool fits_timeline_ms(int64_t ms) { return ms >= -kMaxTimelineMs && ms <= kMaxTimelineMs; }
constexpr bool fits_timeline_ticks(int64_t ticks) { return ticks >= -kMaxTimelineTicks && ticks <= kMaxTimelineTicks; }

// A time in ticks as whole milliseconds (rounded down, also below 0) and the ticks past them.
constexpr int64_t floor_ms(int64_t ticks) {
  return ticks >= 0 ? ticks / kTicksPerMs : -((-ticks + kTicksPerMs - 1) / kTicksPerMs);
}
constexpr uint8_t ticks_past_ms(int64_t ticks) { return static_cast<uint8_t>(ticks - floor_ms(ticks) * kTicksPerMs); }

}  // namespace norvix
