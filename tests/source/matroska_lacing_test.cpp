// A laced block's frames and a block's time on the 90 kHz clock, each a pure function tested
// on its own: the edges of every lacing, and times at the timeline's ends and between ticks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "source/common/ticks.h"
#include "source/matroska/block_time.h"
#include "source/matroska/lacing.h"
#include "source/matroska/matroska_ids.h"

namespace norvix {
namespace {

namespace mk = matroska;
using Bytes = std::vector<uint8_t>;

Bytes with_frames(Bytes head, size_t frame_bytes) {
  head.resize(head.size() + frame_bytes, 0xAB);
  return head;
}

TEST(Lacing, EachLacingGivesItsFramesAndWhereTheyStart) {
  struct Case {
    const char* name;
    uint8_t lacing;
    Bytes data;
    size_t first_at;
    std::vector<uint32_t> sizes;
  };
  const Case cases[] = {
      {"none: one frame of everything", mk::kLacingNone, with_frames({}, 7), 0, {7}},
      {"none: an empty block", mk::kLacingNone, {}, 0, {0}},
      // Xiph: 255 goes on into the next byte, so 255 + 45 = 300; 255 + 0 = 255 exactly.
      {"Xiph", mk::kLacingXiph, with_frames({2, 255, 45, 7}, 300 + 7 + 9), 4, {300, 7, 9}},
      {"Xiph, a size of exactly 255", mk::kLacingXiph, with_frames({1, 255, 0}, 255 + 1), 3, {255, 1}},
      {"Xiph, the last frame empty", mk::kLacingXiph, with_frames({1, 5}, 5), 2, {5, 0}},
      // EBML: the first size, then differences less half the range (0xBF: 63 - 63 = 0).
      // 0xBC: 60 - 63, a frame 3 bytes shorter than the one before.
      {"EBML", mk::kLacingEbml, with_frames({2, 0x8A, 0xBC}, 10 + 7 + 5), 3, {10, 7, 5}},
      {"EBML, a two-byte size", mk::kLacingEbml, with_frames({1, 0x41, 0x2C}, 300 + 3), 3, {300, 3}},
      {"EBML, no difference", mk::kLacingEbml, with_frames({2, 0x84, 0xBF}, 4 + 4 + 1), 3, {4, 4, 1}},
      {"fixed", mk::kLacingFixed, with_frames({2}, 12), 1, {4, 4, 4}},
      {"fixed, 256 frames", mk::kLacingFixed, with_frames({255}, 512), 1, std::vector<uint32_t>(256, 2)},
      {"fixed, empty frames", mk::kLacingFixed, {3}, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Result<mk::Laces> laces = mk::split_laces(ByteView(c.data.data(), c.data.size()), c.lacing);
    ASSERT_TRUE(laces.ok()) << c.name << ": " << laces.error().what;
    EXPECT_EQ(laces->first_at, c.first_at) << c.name;
    EXPECT_EQ(laces->sizes, c.sizes) << c.name;
  }
}

TEST(Lacing, SizesThatDoNotFitTheBlockAreRefused) {
  struct Case {
    const char* name;
    uint8_t lacing;
    Bytes data;
  };
  const Case cases[] = {
      {"laced without a count", mk::kLacingXiph, {}},
      {"fixed, not divisible", mk::kLacingFixed, with_frames({2}, 11)},
      {"Xiph, sizes cut short", mk::kLacingXiph, {2, 4}},
      {"Xiph, 255 at the end", mk::kLacingXiph, {1, 255}},
      {"Xiph, one byte more than there is", mk::kLacingXiph, with_frames({1, 6}, 5)},
      {"EBML, one byte more than there is", mk::kLacingEbml, with_frames({1, 0x86}, 5)},
      {"EBML, a difference below 0", mk::kLacingEbml, with_frames({2, 0x82, 0xBC}, 10)},
      {"EBML, a broken size", mk::kLacingEbml, with_frames({1, 0x00}, 10)},
      {"EBML, sizes past the block", mk::kLacingEbml, with_frames({2, 0x85, 0xBF}, 9)},
  };
  for (const Case& c : cases) {
    Result<mk::Laces> laces = mk::split_laces(ByteView(c.data.data(), c.data.size()), c.lacing);
    EXPECT_FALSE(laces.ok()) << c.name;
  }
}

TEST(BlockTime, TimesBecomeTicksRoundedDownWithinTheTimeline) {
  constexpr uint64_t kMs = 1000000;  // TimestampScale of 1 ms
  struct Case {
    int64_t time;
    uint64_t scale;
    uint32_t lace;
    uint64_t lace_ns;
    std::optional<int64_t> ticks;
  };
  const Case cases[] = {
      {0, kMs, 0, 0, 0},
      {1, kMs, 0, 0, kTicksPerMs},
      {-1, kMs, 0, 0, -kTicksPerMs},
      {1, 1, 0, 0, 0},          // 1 ns is no tick yet
      {-1, 1, 0, 0, -1},        // 1 ns before 0 is in the tick before it
      {17, 100000, 0, 0, 153},  // 1.7 ms
      // Laces keep what lies between milliseconds: 41.708333 ms is 3753.75 ticks.
      {1000, kMs, 1, 41708333, 90000 + 3753},
      {1000, kMs, 2, 41708333, 90000 + 7507},
      {kMaxTimelineMs, kMs, 0, 0, kMaxTimelineTicks},
      {kMaxTimelineMs + 1, kMs, 0, 0, std::nullopt},
      // Half a millisecond into the timeline's last millisecond is past its last tick.
      {2 * kMaxTimelineMs + 1, kMs / 2, 0, 0, std::nullopt},
      {-2 * kMaxTimelineMs - 1, kMs / 2, 0, 0, std::nullopt},
      {2 * kMaxTimelineMs - 1, kMs / 2, 0, 0, kMaxTimelineTicks - 45},
      {-kMaxTimelineMs, kMs, 0, 0, -kMaxTimelineTicks},
      {-kMaxTimelineMs - 1, kMs, 0, 0, std::nullopt},
      {kMaxTimelineMs - 1, kMs, 1, kMs, kMaxTimelineTicks},
      {kMaxTimelineMs - 1, kMs, 2, kMs, std::nullopt},
      {0, kMs, 1, ~uint64_t{0}, std::nullopt},
      {0, kMs, 255, ~uint64_t{0} / 255, std::nullopt},
      {5, kMs, 0, ~uint64_t{0}, 5 * kTicksPerMs},  // the first lace is the block's own time
      {INT64_MAX, 1, 0, 0, std::nullopt},
      {INT64_MIN, 1000000000, 0, 0, std::nullopt},
      {int64_t{1} << 43, kMs, 0, 0, std::nullopt},
      {10000000000, 1000000000, 0, 0, std::nullopt},
      {1, 0, 0, 0, std::nullopt},  // no scale
      {1, mk::kMaxTimestampScale + 1, 0, 0, std::nullopt},
      {2147483, mk::kMaxTimestampScale, 0, 0, int64_t{2147483000} * kTicksPerMs},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mk::block_ticks(c.time, c.scale, c.lace, c.lace_ns), c.ticks)
        << c.time << " x " << c.scale << " + " << c.lace << " x " << c.lace_ns;
  }
}

}  // namespace
}  // namespace norvix
