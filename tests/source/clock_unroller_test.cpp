// The timeline over cells whose clocks start again: each step of a table is one block's clock
// or one packet's time stamp, with the time the unroller must give it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "source/dvd/clock_unroller.h"

namespace norvix {
namespace {

constexpr int64_t kPal = 3600;   // ticks of a 25 fps frame
constexpr int64_t kNtsc = 3003;  // 29.97 fps

struct Step {
  enum Kind { kClock, kVideo, kSubpicture } kind;
  uint64_t value;
  int64_t expected = 0;  // the time of a time stamp; unused for a clock
};

Step clock(uint64_t scr) { return {Step::kClock, scr}; }
Step video(uint64_t pts, int64_t expected) { return {Step::kVideo, pts, expected}; }
Step sub(uint64_t pts, int64_t expected) { return {Step::kSubpicture, pts, expected}; }

struct Case {
  const char* what;
  int64_t frame;
  std::vector<Step> steps;
};

TEST(ClockUnroller, TimesContinueWhereTheCellBeforeEnded) {
  const Case cases[] = {
      {"a first clock above 0 keeps the time stamps as they are",
       kPal,
       {clock(1), video(45000, 45000), sub(90000, 90000)}},
      {"a first clock of 0 starts the timeline at the first time stamp",
       kPal,
       {clock(0), video(48600, 0), sub(93600, 45000)}},
      {"a reset continues one frame after the cell's last picture",
       kPal,
       {clock(0), video(48600, 0), video(52200, 3600),
        // last picture at 3600: the next cell's first one at 3600 + 3600
        clock(10), clock(0), video(48600, 7200), sub(58600, 17200)}},
      {"B-frames: the latest picture counts, not the last packet",
       kPal,
       {clock(0), video(48600, 0), video(59400, 10800), video(52200, 3600),
        // latest picture 59400 (10800), so the next cell starts at 14400
        clock(0), video(48600, 14400)}},
      {"NTSC frames are 3003 ticks", kNtsc, {clock(0), video(3003, 0), video(6006, 3003), clock(0), video(3003, 6006)}},
      {"a subpicture after the last picture keeps the times rising",
       kPal,
       {clock(100), video(90000, 90000), sub(180000, 180000),
        // 180000 is later than 90000 + 3600
        clock(50), sub(9000, 180000)}},
      {"a cell without video ends on its latest time stamp",
       kPal,
       {clock(100), sub(90000, 90000), clock(0), sub(1000, 90000)}},
      {"an equal clock is no reset", kPal, {clock(100), video(90000, 90000), clock(100), video(93600, 93600)}},
      {"resets without a time stamp between them count once",
       kPal,
       {clock(100), video(90000, 90000), clock(0), clock(0), clock(5), video(100, 93600)}},
      {"many resets add no drift: every cell of 2 frames starts 2 frames on",
       kPal,
       {clock(0), video(1000, 0), video(4600, 3600), clock(0), video(1000, 7200), video(4600, 10800), clock(0),
        video(1000, 14400), video(4600, 18000), clock(0), video(1000, 21600)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockUnroller unroller(c.frame);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.kind == Step::kClock) {
        unroller.on_clock(step.value);
      } else {
        EXPECT_EQ(unroller.on_time_stamp(step.value, step.kind == Step::kVideo), step.expected) << "step " << i;
      }
    }
  }
}

TEST(ClockUnroller, FrameTicksFromTheRate) {
  EXPECT_EQ(frame_ticks(25.0f), 3600);
  EXPECT_EQ(frame_ticks(30000.0f / 1001.0f), 3003);
  EXPECT_EQ(frame_ticks(24000.0f / 1001.0f), 3754);
  EXPECT_EQ(frame_ticks(0.0f), 3600);  // no video found: PAL
}

}  // namespace
}  // namespace norvix
