#pragma once
// A unit's picture as a recogniser wants it: the fill dark on white whatever the disc's colours.
// What each pixel value is comes from the unit itself: the background is transparent (contrast
// 0) or covers the frame around the text; of the visible values the fill is the one enclosed
// deepest, an outline is the value that seals it off from the background, and a value between
// the fill and what lies outside it that does not seal it is the fill's antialias.

#include <array>
#include <cstdint>
#include <vector>

#include "source/common/subpicture_source.h"

namespace norvix::text {

// How much of the text each pixel is: 0 none (background, outline), 255 fill.
struct InkPicture {
  // Where it lies in the unit's picture: transparent margins are cut off.
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> ink;  // width x height, rows from the top

  uint8_t at(int32_t x, int32_t y) const { return ink[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// The ink level of each pixel value of `image`.
std::array<uint8_t, 4> ink_levels(const SubpictureImage& image);

// The ink of `image`, cut to the rectangle of its visible pixels.
InkPicture ink_picture(const SubpictureImage& image);

// The rows [top, bottom) and columns [left, right) of one line of text in an InkPicture.
struct LineBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t height() const { return bottom - top; }
  int32_t width() const { return right - left; }
};

// The lines of text, from the top: runs of rows with ink, split by empty rows; a run much
// lower than the others (the accents above capitals, the dots of an umlaut) joins the nearer
// of its neighbours. Each box is cut to the line's ink. Empty for a picture without ink.
std::vector<LineBox> split_lines(const InkPicture& picture);

// A grey picture: 0 black .. 255 white, rows from the top.
struct GreyImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  uint8_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// One line of `picture` dark on white, scaled by `scale` with smooth edges and padded with
// `padding` white pixels on each side.
GreyImage line_image(const InkPicture& picture, const LineBox& line, double scale, int32_t padding);

}  // namespace norvix::text
