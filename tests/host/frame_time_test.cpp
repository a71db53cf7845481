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
      {24000, 1001, 3, 125},     // 125.125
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

}  // namespace
}  // namespace norvix
