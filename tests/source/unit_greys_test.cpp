// The greys of a unit without a palette: the visible values' distinct indices, in the order
// of the values, on an even ramp from black to 0xFE (the choice libavcodec makes, which the
// oracle test compares unit by unit); a palette given later takes their place.
#include "source/common/unit_greys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/vobsub/vobsub_source.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {

// colors[v]: contrast of value v in the high nibble, its palette index in the low.
TEST(UnitGreys, DistinctVisibleIndicesGetDistinctGreysInValueOrder) {
  const struct {
    std::array<uint8_t, 4> colors;
    std::vector<std::pair<int, uint32_t>> greys;  // index, grey
  } cases[] = {
      // Indices 5, 6, 7: one grey in mkvmerge's default palette, three here.
      {{0x00, 0xF5, 0xF6, 0xF7}, {{5, 0x000000}, {6, 0x7F7F7F}, {7, 0xFEFEFE}}},
      // Values 1 and 2 share index 1: one grey for both.
      {{0x00, 0xF1, 0xF1, 0xF3}, {{1, 0x000000}, {3, 0xFEFEFE}}},
      // Four visible values; the first met (value 0's index 9) is the darkest.
      {{0xF9, 0x12, 0x83, 0xF1}, {{9, 0x000000}, {2, 0x545454}, {3, 0xA9A9A9}, {1, 0xFEFEFE}}},
      // A transparent value between visible ones takes no level.
      {{0x0E, 0xF4, 0x0C, 0xF9}, {{4, 0x000000}, {9, 0xFEFEFE}}},
      // One visible index alone is light.
      {{0x00, 0xF5, 0x15, 0x85}, {{5, 0xFEFEFE}}},
  };
  for (const auto& c : cases) {
    const SubpictureSource::Palette palette = unit_greys(c.colors);
    for (const auto& [index, grey] : c.greys) EXPECT_EQ(palette[static_cast<size_t>(index)], grey) << index;
  }
  // Nothing visible: the even ramp, every index its own grey.
  const SubpictureSource::Palette ramp = unit_greys({0x01, 0x02, 0x03, 0x04});
  for (uint32_t i = 0; i < ramp.size(); ++i) EXPECT_EQ(ramp[i], i * 0x111111u) << i;
}

// The disc's palette, once given, is the palette of every unit again.
TEST(UnitGreys, AGivenPaletteTakesThePlaceOfTheGreys) {
  const std::string dir = testing::temp_dir();
  const std::vector<uint8_t> unit = testing::SubpictureUnitBuilder(testing::two_by_four_unit()).colors(0x7650).build();
  testing::write_file(dir + "/one.sub", testing::join_packs(testing::unit_packs(unit, 0x20, 90000)));
  const std::string idx = "# VobSub index file, v7\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\n";
  testing::write_file(dir + "/one.idx", std::vector<uint8_t>(idx.begin(), idx.end()));
  Result<std::unique_ptr<VobSubSource>> pair = VobSubSource::open({dir + "/one.idx", dir + "/one.sub"}, 0, nullptr);
  ASSERT_TRUE(pair) << pair.error().message();
  SubpictureSource::Palette disc{};
  for (uint32_t i = 0; i < disc.size(); ++i) disc[i] = 0x100000 * i + 7;
  EXPECT_FALSE((*pair)->palette_known());
  ASSERT_TRUE((*pair)->decode(0));
  EXPECT_EQ((*pair)->picture_palette()[6], 0x7F7F7Fu);  // value 2 of three visible ones
  (*pair)->use_palette(disc);
  EXPECT_TRUE((*pair)->palette_known());
  EXPECT_EQ((*pair)->picture_palette(), disc);
}

}  // namespace
}  // namespace norvix
