#include "host/frame_time.h"

#include <gtest/gtest.h>

#include <climits>

namespace norvix {
namespace {

TEST(FrameTime, RoundsAsTheHostDoes) {
  struct Case {
    uint32_t hi, lo;
    int64_t frame;
    int32_t ms;
  };
  const Case cases[] = {
      {30000, 1001, 100, 3337},  // 3336.67: rounded, not cut
      {2997, 100, 2, 67},        // 29.97 fps: 66.73
      {30000, 1001, 1, 33},      // 33.37
      {25, 1, 0, 0},
      {25, 1, 1, 40},
      {24000, 1001, 3, 125},  // 125.125
      {25, 1, -1, -40},
      {25, 1, 53687091, 2147483640},
      {25, 1, 53687092, INT32_MAX},  // clamped, not wrapped
      {25, 1, -53687092, INT32_MIN},
      {0, 1, 5, 0},  // no rate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_time_ms(c.frame, c.hi, c.lo), c.ms) << c.hi << "/" << c.lo << " frame " << c.frame;
  }
}

TEST(FrameTime, TicksAreExactAndTheHostsMillisecondsDecide) {
  EXPECT_EQ(frame_time_ticks(1, 30000, 1001), 3003);
  EXPECT_EQ(frame_time_ticks(100, 30000, 1001), 300300);
  EXPECT_EQ(frame_time_ticks(3, 24000, 1001), 11261);  // 11261.25, rounded down
  EXPECT_EQ(frame_time_ticks(53687091, 25, 1), int64_t{53687091} * 3600);
  EXPECT_EQ(frame_time_ticks(5, 0, 1), -1);
  EXPECT_EQ(frame_time_ticks(-1, 25, 1), -1);
  // Frame 2 at 29.97 fps is at 66.73 ms, which the host gives as 67.
  EXPECT_EQ(source_frame_ticks(67, 2, 30000, 1001), 6006);
  // A frame number that does not give the host's milliseconds (a host that leaves it 0, or
  // times shifted by the host): the milliseconds count.
  EXPECT_EQ(source_frame_ticks(67, 0, 30000, 1001), 67 * 90);
  EXPECT_EQ(source_frame_ticks(500, 12, 0, 0), 500 * 90);
}

}  // namespace
}  // namespace norvix
