// The fill told from background, outline and antialias by the unit's own values, whatever the
// colours; lines split by empty rows.
#include "text/picture_preparation.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace norvix::text {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// A stroke as a DVD encoder draws one: a block of fill, its left column (where the edge falls
// between pixels) in the antialias value, sealed off by a two-pixel outline, on the background;
// `outer` (when not -1) rings the outline once more, as the outline's own antialias.
SubpictureImage stroke(std::array<uint8_t, 4> colors, int background, int fill, int outline, int antialias,
                       int outer = -1) {
  SubpictureImage image;
  image.right = kWidth;
  image.bottom = kHeight;
  image.colors = colors;
  image.pixels.assign(kWidth * kHeight, static_cast<uint8_t>(background));
  auto put = [&](int x0, int y0, int x1, int y1, int value) {
    if (value < 0) return;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) image.pixels[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(value);
    }
  };
  put(7, 7, 33, 23, outer);
  put(8, 8, 32, 22, outline);
  put(10, 10, 30, 20, fill);
  put(10, 10, 11, 20, antialias);
  return image;
}

TEST(InkLevels, TellFillOutlineAntialiasAndBackgroundApartWhateverTheValues) {
  struct Case {
    const char* name;
    SubpictureImage image;
    std::array<uint8_t, 4> levels;
  };
  const Case cases[] = {
      {"the usual order", stroke({0x00, 0xF1, 0xF2, 0xF3}, 0, 1, 2, 3), {0, 255, 0, 128}},
      {"fill 3, outline 1, antialias 2", stroke({0x00, 0xF6, 0xF8, 0xF7}, 0, 3, 1, 2), {0, 0, 128, 255}},
      {"no outline: the antialias leaves the fill bare",
       stroke({0x00, 0xF1, 0xF2, 0x00}, 0, 1, -1, 2),
       {0, 255, 128, 0}},
      {"fill and outline only", stroke({0x00, 0xF1, 0xF2, 0x00}, 0, 2, 1, -1), {0, 0, 255, 0}},
      // No value is transparent: the one covering the frame is the background.
      {"an opaque box", stroke({0xF5, 0xF1, 0xF2, 0xF3}, 0, 1, 2, 3), {0, 255, 0, 128}},
      {"the box's value not 0", stroke({0xF1, 0xF5, 0xF2, 0xF3}, 1, 0, 2, 3), {255, 0, 0, 128}},
      // An antialias outside the outline is the outline's, not the text's.
      {"antialias around the outline", stroke({0x00, 0xF1, 0xF2, 0xF3}, 0, 1, 2, -1, 3), {0, 255, 0, 0}},
      // The outline drawn transparent: only the fill and its antialias are seen.
      {"a transparent outline", stroke({0x00, 0xF1, 0x02, 0xF3}, 0, 1, 2, 3), {0, 255, 0, 128}},
      // Two values drawn alike are one: the fill's antialias in the outline's colour is outline.
      {"antialias drawn as the outline", stroke({0x00, 0xF1, 0xF2, 0xF2}, 0, 1, 2, 3), {0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ink_levels(c.image), c.levels) << c.name;
  }
}

TEST(InkLevels, APictureWithoutVisiblePixelsHasNoInk) {
  SubpictureImage image = stroke({0x00, 0x01, 0x02, 0x03}, 0, 1, 2, 3);
  EXPECT_EQ(ink_levels(image), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  image.pixels.resize(10);  // fewer pixels than the rectangle holds
  image.colors = {0x00, 0xF1, 0xF2, 0xF3};
  EXPECT_EQ(ink_levels(image), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(ink_picture(image).ink.empty());
}

InkPicture picture_of(const std::vector<std::string>& rows) {
  InkPicture picture;
  picture.height = static_cast<int32_t>(rows.size());
  picture.width = static_cast<int32_t>(rows[0].size());
  for (const std::string& row : rows) {
    for (const char c : row) picture.ink.push_back(c == '#' ? 255 : c == '+' ? 128 : 0);
  }
  return picture;
}

TEST(SplitLines, SplitsAtEmptyRowsAndKeepsAccentsWithTheirLine) {
  const InkPicture picture = picture_of({
      "..........",
      "..##..#...",  // line one
      "..#####...",
      "..##..##..",
      "..#+..##..",
      "..........",
      "..........",
      "....+#....",  // an accent above a capital of line two
      "..........",
      ".#######..",
      ".#.....#..",
      ".#######..",
      ".#.....#..",
      "..........",
  });
  const std::vector<LineBox> lines = split_lines(picture);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].top, 1);
  EXPECT_EQ(lines[0].bottom, 5);
  EXPECT_EQ(lines[0].left, 2);
  EXPECT_EQ(lines[0].right, 8);
  EXPECT_EQ(lines[1].top, 7);
  EXPECT_EQ(lines[1].bottom, 13);
  EXPECT_EQ(lines[1].left, 1);
  EXPECT_EQ(lines[1].right, 8);
  EXPECT_TRUE(split_lines(picture_of({"....", "...."})).empty());
}

TEST(LineImage, DrawsTheFillDarkOnWhiteScaledAndPadded) {
  const InkPicture picture = picture_of({
      "......",
      ".####.",
      ".####.",
      "......",
  });
  const LineBox line{1, 1, 5, 3};
  const GreyImage image = line_image(picture, line, 3.0, 5);
  ASSERT_EQ(image.width, 4 * 3 + 10);
  ASSERT_EQ(image.height, 2 * 3 + 10);
  EXPECT_EQ(image.at(0, 0), 255);
  EXPECT_EQ(image.at(image.width - 1, image.height - 1), 255);
  EXPECT_LT(image.at(image.width / 2, image.height / 2), 64);  // the middle of the fill is dark
  // The edge is a slope, not a step.
  const uint8_t edge = image.at(5, image.height / 2);
  EXPECT_GT(edge, 32);
  EXPECT_LT(edge, 224);
}

}  // namespace
}  // namespace norvix::text
