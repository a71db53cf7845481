// A title played as a player plays it: the units of its chain's cells on the title's own
// timeline, drawn in its own chain's colours where chains share cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::Pack;
using testing::two_by_four_unit;
using testing::unit_packs;

constexpr int64_t kPackBytes = 2048;

ProgramChain chain_over(uint32_t first_sector, uint32_t last_sector, uint32_t colour) {
  ProgramChain chain;
  chain.palette.fill(colour);
  chain.cells = {ProgramCell{first_sector, last_sector, 90000, 1, 1}};
  chain.program_cells = {1};
  return chain;
}

// Two units in one cell (sectors 0..3) that two titles play, each through a chain of its own
// with its own palette, and a third chain over other sectors: an episode and a compilation
// sharing a cell.
class SharedCells : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Pack> packs = unit_packs(two_by_four_unit().build(), 0x20, 0);
    const std::vector<Pack> second = unit_packs(two_by_four_unit().build(), 0x20, 0);
    packs.insert(packs.end(), second.begin(), second.end());
    for (const std::string& path :
         testing::write_vob_set(testing::temp_dir() + "/VTS_01_", testing::join_packs(packs))) {
      ASSERT_TRUE(source_.add_file(path));
    }
    source_.programs = {chain_over(100, 200, 0x111111), chain_over(0, 3, 0x222222), chain_over(0, 3, 0x333333)};
    source_.title_starts = {TitleStart{0, 0}, TitleStart{1, 0}, TitleStart{2, 0}};
    source_.palette.fill(0x999999);
    // The cell as the navigation packs showed it: its first VOBU starts at 45000 ticks.
    source_.navigation_cells = {TimelineCell{0, 3, 45000, 135000, 90000}};
  }
  DvdTitleSource source_{0, nullptr};
};

TEST_F(SharedCells, TheTitlePlayedDrawsInItsOwnChainsColours) {
  source_.entries[0] = {{0, 1000}, {kPackBytes, 1500}};
  // The VOB order: the first chain that holds the cell.
  ASSERT_TRUE(source_.decode(0));
  EXPECT_EQ(source_.unit_palette(0)[0], 0x222222u);
  for (int title : {3, 2}) {
    SCOPED_TRACE(title);
    const uint32_t colour = title == 3 ? 0x333333u : 0x222222u;
    std::array<std::vector<SubpictureEntry>, SubpictureSource::kSubstreamCount> vob_order{};
    vob_order[0] = {{0, 1000}, {kPackBytes, 1500}};
    source_.entries = vob_order;
    ASSERT_TRUE(source_.play_title(title).ok());
    EXPECT_EQ(source_.title_chain(), title - 1);
    ASSERT_EQ(source_.entries[0].size(), 2u);
    for (int n = 0; n < 2; ++n) {
      ASSERT_TRUE(source_.decode(n));
      EXPECT_EQ(source_.unit_palette(n)[0], colour) << n;
    }
  }
}

// A unit whose time stamp lies before its cell's first picture starts before 0 on the title's
// timeline: its milliseconds round down, and the ticks past them stay 0..89.
TEST_F(SharedCells, TimesBeforeTheTitlesStartRoundDown) {
  struct Case {
    int64_t unit_ticks;  // in the VOB order, where the cell starts at 45000
    int64_t start_ms;
    uint8_t past;
  };
  const Case cases[] = {{44999, -1, 89}, {44910, -1, 0}, {44909, -2, 89},
                        {44955, -1, 45}, {45000, 0, 0},  {45089, 0, 89}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit_ticks);
    source_.entries[0] = {{0, floor_ms(c.unit_ticks), ticks_past_ms(c.unit_ticks)}};
    ASSERT_TRUE(source_.play_title(2).ok());
    ASSERT_EQ(source_.entries[0].size(), 1u);
    EXPECT_EQ(source_.entries[0][0].start_ms, c.start_ms);
    EXPECT_EQ(source_.entries[0][0].start_ticks_past_ms, c.past);
    EXPECT_EQ(source_.entries[0][0].start_ticks(), c.unit_ticks - 45000);
  }
}

}  // namespace
}  // namespace norvix
