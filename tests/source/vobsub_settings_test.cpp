// The starting settings read from a VobSub index's text, as a pair's index and a Matroska
// track's CodecPrivate give it: every field, and the one transparent value tridx: selects.
#include "source/vobsub/vobsub_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace norvix {
namespace {

// Turns index text into the DrawingSettings a source starts with, by parsing it and passing the
// result to initial_settings_of. The tests check each field taken from the index, the values left
// when its lines are absent, and how the four tridx flags become one colour number.
DrawingSettings settings_of(const std::string& text) {
  Result<VobSubIndex> index = parse_vobsub_index(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(index.ok()) << index.error().message();
  // EXPECT records a failure but goes on, so a failed parse must yield default settings here
  // instead of being dereferenced.
  return index.ok() ? initial_settings_of(*index) : DrawingSettings();
}

TEST(VobSubSettings, TheIndexsLinesAreTheStartingSettings) {
  const DrawingSettings set = settings_of(
      "org: -12, 34\nforced subs: ON\n"
      "custom colors: ON, tridx: 0100, colors: 102030, 405060, 708090, a0b0c0\n");
  EXPECT_EQ(set.offset_x, -12);
  EXPECT_EQ(set.offset_y, 34);
  EXPECT_TRUE(set.forced_only);
  EXPECT_TRUE(set.use_custom_colors);
  EXPECT_EQ(set.custom_colors, (std::array<uint32_t, 4>{0x102030, 0x405060, 0x708090, 0xA0B0C0}));
  EXPECT_EQ(set.transparent_color, 1);

  const DrawingSettings plain = settings_of("size: 720x576\n");
  EXPECT_EQ(plain.offset_x, 0);
  EXPECT_FALSE(plain.forced_only);
  EXPECT_FALSE(plain.use_custom_colors);
  // Without a tridx line the result is 0, the same as for "0000" and "1000".
  EXPECT_EQ(plain.transparent_color, 0);
}

TEST(VobSubSettings, TheFirstValueTridxMarksIsTheTransparentOne) {
  const struct {
    const char* tridx;
    int32_t transparent;
  } cases[] = {{"0000", 0}, {"1000", 0}, {"0100", 1}, {"0011", 2}, {"0001", 3}, {"1111", 0}};
  for (const auto& c : cases) {
    // Custom colours are OFF in each case, yet tridx still sets the transparent value: "0011"
    // gives 2.
    const DrawingSettings set = settings_of(std::string("custom colors: OFF, tridx: ") + c.tridx +
                                            ", colors: 000000, 000000, 000000, 000000\n");
    EXPECT_EQ(set.transparent_color, c.transparent) << c.tridx;
    EXPECT_FALSE(set.use_custom_colors);
  }
}

}  // namespace
}  // namespace norvix
