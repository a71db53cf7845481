#include "host/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "host/filter_instance.h"

namespace norvix {
namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr size_t kGuardWords = 64;

// A bottom-up frame of 32-bit pixels inside a buffer with guard words on both sides; every
// word of the buffer starts as kUntouched.
struct TestFrame {
  TestFrame(int w, int h, int pitch_bytes = 0)
      : width(w),
        height(h),
        pitch(pitch_bytes != 0 ? pitch_bytes : w * 4),
        buffer(2 * kGuardWords + static_cast<size_t>(h) * static_cast<size_t>(pitch / 4), kUntouched) {}

  FrameBitmap bitmap() {
    FrameBitmap b{};
    b.data = buffer.data() + kGuardWords;
    b.width = width;
    b.height = height;
    b.pitch = pitch;
    return b;
  }
  // Pixel (x, y), y counted from the top.
  uint32_t& at(int x, int y) {
    return buffer[kGuardWords + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(pitch / 4) +
                  static_cast<size_t>(x)];
  }

  int width, height, pitch;
  std::vector<uint32_t> buffer;
};

// Palette entry i is 0x0A0B00 + i, so every written pixel tells which entry it came from.
std::array<uint32_t, 16> test_palette() {
  std::array<uint32_t, 16> palette{};
  for (uint32_t i = 0; i < 16; ++i) palette[i] = 0x0A0B00 + i;
  return palette;
}

// A frame word mixed with a colour of contrast k, channel by channel, rounded to nearest.
uint32_t reference_mix(uint32_t frame, uint32_t color, unsigned k) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t f = (frame >> shift) & 0xFF, c = (color >> shift) & 0xFF;
    out |= ((f * (15 - k) + c * k + 7) / 15) << shift;
  }
  return out;
}

// A w x h picture at (left, top) whose pixel (x, y) is (x + 2y) mod 4; value v is drawn with
// palette entry 4 + v (every contrast above 0).
SubpictureImage test_picture(int w, int h, int left = 0, int top = 0) {
  SubpictureImage p;
  p.left = left;
  p.top = top;
  p.right = left + w;
  p.bottom = top + h;
  p.colors = {0x14, 0xF5, 0x16, 0x87};
  p.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.pixels[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>((x + 2 * y) % 4);
  }
  return p;
}

// What a frame pixel must show, computed for each pixel on its own from the picture
// coordinates it samples: column ((x - x1) * stepX) >> 32, row likewise.
std::vector<uint32_t> expected_drawing(TestFrame frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       const SubpictureImage& picture) {
  const int64_t iw = picture.width(), ih = picture.height();
  const int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
  if (dx <= 0 || dy <= 0) return frame.buffer;
  const int64_t step_x = iw * (int64_t{1} << 32) / dx;
  const int64_t step_y = ih * (int64_t{1} << 32) / dy;
  const std::array<uint32_t, 16> palette = test_palette();
  for (int y = 0; y < frame.height; ++y) {
    if (y < y1 || y >= y2) continue;
    for (int x = 0; x < frame.width; ++x) {
      if (x < x1 || x >= x2) continue;
      const int64_t row = ((y - static_cast<int64_t>(y1)) * step_y) >> 32;
      const int64_t col = ((x - static_cast<int64_t>(x1)) * step_x) >> 32;
      const uint8_t c = picture.colors[picture.pixels[static_cast<size_t>(row * iw + col)]];
      if ((c >> 4) != 0) frame.at(x, y) = palette[c & 0x0F];
    }
  }
  return frame.buffer;
}

struct GeometryCase {
  const char* name;
  int frame_w, frame_h, pitch_extra;  // pitch = frame_w * 4 + pitch_extra
  int32_t x1, y1, x2, y2;
  int picture_w, picture_h;
  bool draws;  // whether any pixel is inside the frame
};

TEST(DrawSubpicture, GeometryMatchesPerPixelSampling) {
  const GeometryCase cases[] = {
      {"inside, same size", 40, 30, 0, 5, 6, 25, 16, 20, 10, true},
      {"upscaled 3x", 60, 40, 0, 1, 2, 31, 32, 10, 10, true},
      {"downscaled", 40, 30, 0, 0, 0, 17, 11, 50, 33, true},
      {"partly left", 40, 30, 0, -7, 3, 13, 13, 20, 10, true},
      {"partly right", 40, 30, 0, 30, 3, 50, 13, 20, 10, true},
      {"partly above", 40, 30, 0, 5, -4, 25, 6, 20, 10, true},
      {"partly below", 40, 30, 0, 5, 25, 25, 35, 20, 10, true},
      {"over every edge", 10, 8, 0, -13, -9, 23, 17, 7, 5, true},
      {"wholly left", 40, 30, 0, -20, 3, 0, 13, 20, 10, false},
      {"wholly right", 40, 30, 0, 40, 3, 60, 13, 20, 10, false},
      {"wholly above", 40, 30, 0, 5, -10, 25, 0, 20, 10, false},
      {"wholly below", 40, 30, 0, 5, 30, 25, 40, 20, 10, false},
      {"1 x 1 frame", 1, 1, 0, 0, 0, 4, 4, 4, 4, true},
      {"1 x 1 frame, picture around it", 1, 1, 0, -3, -3, 3, 3, 5, 5, true},
      {"1 x 1 frame, picture beside it", 1, 1, 0, 1, 0, 5, 1, 4, 1, false},
      {"pitch larger than the row", 16, 9, 20, -2, -1, 14, 7, 6, 4, true},
      // Frame coordinates at the ends of int32: the steps and the clipping stay in range.
      {"from INT32_MIN to INT32_MAX", 16, 9, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 720, 576, true},
      {"ending at INT32_MAX", 16, 9, 0, 3, 2, INT32_MAX, INT32_MAX, 30, 20, true},
      {"starting at INT32_MIN", 16, 9, 0, INT32_MIN, INT32_MIN, 5, 4, 30, 20, true},
      {"at INT32_MAX", 16, 9, 0, INT32_MAX - 1, 0, INT32_MAX, 9, 30, 20, false},
      {"at INT32_MIN", 16, 9, 0, INT32_MIN, 0, INT32_MIN + 3, 9, 30, 20, false},
      {"empty width", 16, 9, 0, 4, 2, 4, 8, 30, 20, false},
      {"inverted", 16, 9, 0, 9, 2, 4, 8, 30, 20, false},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestFrame frame(c.frame_w, c.frame_h, c.frame_w * 4 + c.pitch_extra);
    const SubpictureImage picture = test_picture(c.picture_w, c.picture_h);
    const std::vector<uint32_t> expected = expected_drawing(frame, c.x1, c.y1, c.x2, c.y2, picture);
    draw_subpicture(frame.bitmap(), c.x1, c.y1, c.x2, c.y2, picture, test_palette(), nullptr, 0);
    EXPECT_EQ(frame.buffer, expected);
    EXPECT_EQ(frame.buffer != std::vector<uint32_t>(frame.buffer.size(), kUntouched), c.draws);
  }
}

TEST(DrawSubpicture, ClippedLeftEdgeSamplesAsUnclipped) {
  // Left edge at column -5 in a 30-wide frame, against the same drawing 5 columns to the right
  // in a 35-wide frame: columns 0.. of the first are columns 5.. of the second.
  const SubpictureImage picture = test_picture(13, 6);
  TestFrame clipped(30, 10), whole(35, 10);
  draw_subpicture(clipped.bitmap(), -5, 1, 24, 9, picture, test_palette(), nullptr, 0);
  draw_subpicture(whole.bitmap(), 0, 1, 29, 9, picture, test_palette(), nullptr, 0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 30; ++x) ASSERT_EQ(clipped.at(x, y), whole.at(x + 5, y)) << x << "," << y;
  }
}

TEST(DrawSubpicture, DoubleWidthUsesEveryColumnTwice) {
  SubpictureImage picture = test_picture(10, 1);
  picture.colors = {0xF0, 0xF1, 0xF2, 0xF3};  // all opaque
  TestFrame frame(20, 1);
  draw_subpicture(frame.bitmap(), 0, 0, 20, 1, picture, test_palette(), nullptr, 0);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(frame.at(x, 0), 0x0A0B00u + picture.pixels[static_cast<size_t>(x / 2)]) << x;
}

TEST(DrawSubpicture, Width720On352SkipsColumns) {
  // stepX = 720 * 2^32 / 352, about 2.045: frame column x shows picture column
  // floor(x * 2.0454...), never an average.
  SubpictureImage picture;
  picture.right = 720;
  picture.bottom = 1;
  picture.colors = {0xF0, 0xF1, 0xF2, 0xF3};
  picture.pixels.resize(720);
  for (int c = 0; c < 720; ++c) picture.pixels[static_cast<size_t>(c)] = static_cast<uint8_t>(c % 4);
  TestFrame frame(352, 1);
  draw_subpicture(frame.bitmap(), 0, 0, 352, 1, picture, test_palette(), nullptr, 0);
  const int64_t step = (int64_t{720} << 32) / 352;
  for (int x = 0; x < 352; ++x) {
    const int64_t column = (x * step) >> 32;
    ASSERT_EQ(frame.at(x, 0), 0x0A0B00u + picture.pixels[static_cast<size_t>(column)]) << x;
  }
  EXPECT_EQ(frame.at(1, 0), 0x0A0B02u);    // column 2
  EXPECT_EQ(frame.at(2, 0), 0x0A0B00u);    // column 4: column 3 is never shown
  EXPECT_EQ(frame.at(351, 0), 0x0A0B01u);  // column 717
}

TEST(DrawSubpicture, ColourRules) {
  SubpictureImage picture;
  picture.right = 4;
  picture.bottom = 1;
  picture.pixels = {0, 1, 2, 3};
  const std::array<uint32_t, 4> custom = {0x111111, 0x222222, 0x333333, 0x444444};

  struct Case {
    const char* name;
    std::array<uint8_t, 4> colors;
    const std::array<uint32_t, 4>* custom;
    int transparent;
    bool blend;
    std::array<uint32_t, 4> expected;
  };
  const uint32_t u = kUntouched;  // 0xDEADBEEF
  const Case cases[] = {
      // Contrast 0 leaves the frame even with palette index 15; any other contrast paints fully.
      {"palette", {0x0F, 0x15, 0xF6, 0x07}, nullptr, 0, false, {u, 0x0A0B05, 0x0A0B06, u}},
      // Custom colours ignore the contrast: only the transparent value is left out.
      {"custom, transparent 0", {0x00, 0x00, 0x00, 0x00}, &custom, 0, false, {u, 0x222222, 0x333333, 0x444444}},
      {"custom, transparent 2", {0xFF, 0xFF, 0xFF, 0xFF}, &custom, 2, false, {0x111111, 0x222222, u, 0x444444}},
      // A transparent value outside 0..3 leaves nothing out.
      {"custom, transparent 7", {0, 0, 0, 0}, &custom, 7, false, {0x111111, 0x222222, 0x333333, 0x444444}},
      // Blending: contrast 0 keeps the whole word, 15 paints, 1..14 mix each channel with
      // 0xAD, 0xBE, 0xEF of the frame; the top byte of a written word is 0.
      {"blended",
       {0x0F, 0xF5, 0x16, 0x87},
       nullptr,
       0,
       true,
       {u, 0x0A0B05, reference_mix(u, 0x0A0B06, 1), reference_mix(u, 0x0A0B07, 8)}},
      // Custom colours stay opaque when blending is asked for.
      {"custom, blended", {0x10, 0x20, 0x30, 0x40}, &custom, 0, true, {u, 0x222222, 0x333333, 0x444444}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    picture.colors = c.colors;
    TestFrame frame(4, 1);
    draw_subpicture(frame.bitmap(), 0, 0, 4, 1, picture, test_palette(), c.custom, c.transparent, c.blend);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(frame.at(x, 0), c.expected[static_cast<size_t>(x)]) << x;
  }
}

TEST(DrawSubpicture, BlendingRoundsToNearest) {
  // One channel of frame f and colour c at contrast k gives (f * (15 - k) + c * k) / 15 rounded
  // to nearest: neither truncated nor weighted by 16.
  struct Case {
    uint32_t frame, color;
    unsigned contrast;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 255, 1, 17},    {0, 255, 8, 136},    {0, 255, 14, 238},
      {255, 0, 7, 136},   {0, 1, 7, 0},        {0, 1, 8, 1},  // 7/15 rounds down, 8/15 up
      {0, 128, 1, 9},     {255, 128, 14, 136}, {100, 101, 7, 100},
      {100, 101, 8, 101}, {37, 200, 15, 200},  // contrast 15 is the colour itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " with " << c.color << " at " << c.contrast);
    SubpictureImage picture;
    picture.right = 1;
    picture.bottom = 1;
    picture.pixels = {2};
    picture.colors = {0x00, 0x00, static_cast<uint8_t>(c.contrast << 4 | 3), 0x00};
    std::array<uint32_t, 16> palette{};
    palette[3] = c.color << 16 | c.color << 8 | c.color;
    TestFrame frame(1, 1);
    frame.at(0, 0) = c.frame << 16 | c.frame << 8 | c.frame;
    draw_subpicture(frame.bitmap(), 0, 0, 1, 1, picture, palette, nullptr, 0, true);
    EXPECT_EQ(frame.at(0, 0), c.expected << 16 | c.expected << 8 | c.expected);
  }
}

TEST(DrawSubpicture, BlendingMatchesTheFormulaForEveryChannelValue) {
  // Frame column x carries x, 255 - x and 7x mod 256 in its channels, so one row meets every
  // value in each channel; every colour value and contrast is drawn over it.
  constexpr int kWidth = 256;
  SubpictureImage picture;
  picture.right = kWidth;
  picture.bottom = 1;
  picture.pixels.assign(kWidth, 1);
  TestFrame frame(kWidth, 1);
  std::vector<uint32_t> row(kWidth);
  for (uint32_t x = 0; x < kWidth; ++x) row[x] = 0x5A000000u | ((x * 7) & 0xFF) << 16 | (255 - x) << 8 | x;
  std::array<uint32_t, 16> palette{};
  for (uint32_t c = 0; c < 256; ++c) {
    palette[9] = ((c * 11) & 0xFF) << 16 | c << 8 | (255 - c);
    for (unsigned k = 0; k <= 15; ++k) {
      picture.colors = {0x00, static_cast<uint8_t>(k << 4 | 9), 0x00, 0x00};
      for (int x = 0; x < kWidth; ++x) frame.at(x, 0) = row[static_cast<size_t>(x)];
      draw_subpicture(frame.bitmap(), 0, 0, kWidth, 1, picture, palette, nullptr, 0, true);
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t f = row[static_cast<size_t>(x)];
        ASSERT_EQ(frame.at(x, 0), k == 0 ? f : reference_mix(f, palette[9], k))
            << "colour " << c << ", contrast " << k << ", column " << x;
      }
    }
  }
}

TEST(DrawSubpicture, HostilePicturesStayInTheirBuffers) {
  const std::array<uint32_t, 4> custom = {1, 2, 3, 4};
  // Pixel values above 3 take their two low bits: never an index past the four colours.
  SubpictureImage picture;
  picture.right = 3;
  picture.bottom = 1;
  picture.pixels = {0xFF, 0x05, 0x80};
  picture.colors = {0xF0, 0xF1, 0xF2, 0xF3};
  TestFrame frame(3, 1);
  draw_subpicture(frame.bitmap(), 0, 0, 3, 1, picture, test_palette(), nullptr, 0);
  EXPECT_EQ(frame.at(0, 0), 0x0A0B03u);
  EXPECT_EQ(frame.at(1, 0), 0x0A0B01u);
  EXPECT_EQ(frame.at(2, 0), 0x0A0B00u);
  draw_subpicture(frame.bitmap(), 0, 0, 3, 1, picture, test_palette(), &custom, 1);
  EXPECT_EQ(frame.at(0, 0), 4u);

  // Pixels that do not fill the rectangle, edges whose product overflows, a pitch shorter
  // than the row, no pixel pointer: nothing is drawn.
  struct Case {
    const char* name;
    int32_t left, top, right, bottom;
    size_t pixel_count;
    int pitch;
    bool null_data;
  };
  const Case cases[] = {
      {"too few pixels", 0, 0, 4, 4, 15, 16, false},
      {"edges at the int32 limits", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 16, 16, false},
      {"width above 2^31", -2, 0, INT32_MAX, 1, 16, 16, false},
      {"pitch below the row", 0, 0, 4, 4, 16, 12, false},
      {"negative pitch below the row", 0, 0, 4, 4, 16, -12, false},
      {"no pixel data", 0, 0, 4, 4, 16, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SubpictureImage p;
    p.left = c.left;
    p.top = c.top;
    p.right = c.right;
    p.bottom = c.bottom;
    p.colors = {0xF1, 0xF1, 0xF1, 0xF1};
    p.pixels.assign(c.pixel_count, 1);
    TestFrame f(4, 4, 16);
    FrameBitmap bitmap = f.bitmap();
    bitmap.pitch = c.pitch;
    if (c.null_data) bitmap.data = nullptr;
    draw_subpicture(bitmap, 0, 0, 4, 4, p, test_palette(), nullptr, 0);
    EXPECT_EQ(f.buffer, std::vector<uint32_t>(f.buffer.size(), kUntouched));
  }
}

// The colour rule pixel by pixel, as plainly as it can be said: the drawing must match it
// for every placement, scale, clip, pitch and colour choice.
void reference_draw(const FrameBitmap& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const SubpictureImage& picture, const std::array<uint32_t, 16>& palette,
                    const std::array<uint32_t, 4>* custom, int transparent, bool blend = false) {
  const int64_t iw = picture.right - picture.left, ih = picture.bottom - picture.top;
  const int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
  if (dx <= 0 || dy <= 0) return;
  const int64_t step_x = (iw << 32) / dx, step_y = (ih << 32) / dy;
  for (int64_t y = std::max<int64_t>(y1, 0); y < std::min<int64_t>(y2, frame.height); ++y) {
    for (int64_t x = std::max<int64_t>(x1, 0); x < std::min<int64_t>(x2, frame.width); ++x) {
      const uint8_t v =
          picture.pixels[static_cast<size_t>((((y - y1) * step_y) >> 32) * iw + (((x - x1) * step_x) >> 32))];
      uint32_t* out = frame.data + (frame.height - 1 - y) * (frame.pitch / 4) + x;
      if (custom != nullptr) {
        if (v != transparent) *out = (*custom)[v];
      } else if (const unsigned k = picture.colors[v] >> 4; k != 0) {
        *out = blend ? reference_mix(*out, palette[picture.colors[v] & 0x0F], k) : palette[picture.colors[v] & 0x0F];
      }
    }
  }
}

TEST(DrawSubpicture, MatchesThePixelRuleOnRandomPlacements) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  const std::array<uint32_t, 16> palette = test_palette();
  const std::array<uint32_t, 4> custom = {0x111111, 0x222222, 0x333333, 0x444444};
  for (int round = 0; round < 3000; ++round) {
    SubpictureImage picture;
    const int w = 1 + static_cast<int>(next(37)), h = 1 + static_cast<int>(next(9));
    picture.left = static_cast<int32_t>(next(50));
    picture.top = static_cast<int32_t>(next(50));
    picture.right = picture.left + w;
    picture.bottom = picture.top + h;
    for (uint8_t& c : picture.colors) c = static_cast<uint8_t>(next(256));
    picture.pixels.resize(static_cast<size_t>(w * h));
    for (uint8_t& v : picture.pixels) v = static_cast<uint8_t>(next(4));
    const int fw = 1 + static_cast<int>(next(40)), fh = 1 + static_cast<int>(next(12));
    TestFrame ours(fw, fh, fw * 4 + 4 * static_cast<int>(next(3)));
    TestFrame expected(fw, fh, ours.pitch);
    const int32_t x1 = static_cast<int32_t>(next(60)) - 20, y1 = static_cast<int32_t>(next(20)) - 6;
    const int32_t x2 = x1 + 1 + static_cast<int32_t>(next(80)), y2 = y1 + 1 + static_cast<int32_t>(next(24));
    const bool use_custom = next(2) == 1;
    const int transparent = static_cast<int>(next(4));
    const bool blend = next(2) == 1;
    // Frames of varied words, so that mixing meets every channel value.
    for (size_t i = 0; i < ours.buffer.size(); ++i) ours.buffer[i] = expected.buffer[i] = next(0x1000000) | 0xA5000000u;
    draw_subpicture(ours.bitmap(), x1, y1, x2, y2, picture, palette, use_custom ? &custom : nullptr, transparent,
                    blend);
    FrameBitmap reference_frame = expected.bitmap();
    reference_draw(reference_frame, x1, y1, x2, y2, picture, palette, use_custom ? &custom : nullptr, transparent,
                   blend);
    ASSERT_EQ(ours.buffer, expected.buffer)
        << "round " << round << ": " << w << "x" << h << " into (" << x1 << "," << y1 << ")-(" << x2 << "," << y2
        << ") of " << fw << "x" << fh << (blend ? ", blended" : "");
  }
}

TEST(DrawSubpicture, NegativePitchDescribesRowsStoredFromTheTop) {
  // The same frame twice: stored bottom-up with a positive pitch, and from the top, handed over
  // as a pointer to its last row with a negative pitch; painted and blended.
  SubpictureImage picture = test_picture(6, 4, 1, 1);
  for (bool blend : {false, true}) {
    SCOPED_TRACE(blend ? "blended" : "painted");
    TestFrame bottom_up(8, 6);
    std::vector<uint32_t> top_down(8 * 6, kUntouched);
    FrameBitmap flipped{};
    flipped.data = top_down.data() + 5 * 8;
    flipped.width = 8;
    flipped.height = 6;
    flipped.pitch = -32;
    draw_subpicture(bottom_up.bitmap(), 1, 1, 7, 5, picture, test_palette(), nullptr, 0, blend);
    draw_subpicture(flipped, 1, 1, 7, 5, picture, test_palette(), nullptr, 0, blend);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(top_down[static_cast<size_t>(y * 8 + x)], bottom_up.at(x, y)) << x << "," << y;
    }
    EXPECT_EQ(top_down[0], kUntouched);
    // Picture pixel (0, 0): value 0, palette entry 4 at contrast 1.
    EXPECT_EQ(top_down[1 * 8 + 1], blend ? reference_mix(kUntouched, 0x0A0B04u, 1) : 0x0A0B04u);
  }
}

// A source whose decode hands out a prepared picture, counting the decodes.
class PreparedSource : public SubpictureSource {
 public:
  PreparedSource() : SubpictureSource(0, nullptr) {
    video_width = 720;
    video_height = 576;
    palette = test_palette();
    entries[0].push_back({0, 1000});
    image = test_picture(10, 4, 100, 200);
    image.duration_ms = 2000;
  }
  Status decode(int n) override {
    if (n < 0 || n >= static_cast<int>(entries[static_cast<size_t>(selected_substream())].size()))
      return make_error("no picture for entry " + std::to_string(n));
    if (n != image.decoded_entry) ++decodes;
    image.decoded_entry = n;
    return success();
  }
  Result<std::vector<uint8_t>> read_unit(int n) override { return make_error("a prepared picture has no unit"); }
  const Palette& unit_palette(int n) const override { return palette; }
  const std::vector<FileEntry>& files() const override { return files_; }
  SubpictureSource* clone() const override {
    return copy_or_null([this] { return new PreparedSource(*this); });
  }
  Palette palette{};
  int decodes = 0;

 private:
  std::vector<FileEntry> files_;
};

// The host's side of one run call: the instance area, the frame and the frame time.
class RunCallback : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(area_, 0, sizeof area_);
    activation_.instance = area_;
    activation_.frame = &bitmap_;
    activation_.state = &state_;
    ASSERT_EQ(filter_init(&activation_, nullptr), 0);
    instance()->source = source_;
  }
  void TearDown() override { filter_deinit(&activation_, nullptr); }

  FilterInstance* instance() { return instance_of(&activation_); }
  // Runs the callback on a fresh frame of w x h at time t; true when any pixel changed.
  bool run(int32_t t, int w = 720, int h = 576) {
    frame_ = TestFrame(w, h);
    bitmap_ = frame_.bitmap();
    state_.source_frame_ms = t;
    EXPECT_EQ(filter_run(&activation_, nullptr), 0);
    return frame_.buffer != std::vector<uint32_t>(frame_.buffer.size(), kUntouched);
  }

  alignas(8) uint8_t area_[std::max<size_t>(sizeof(FilterInstance), kInstanceSize)];
  ActivationRecord activation_{};
  FrameBitmap bitmap_{};
  FrameState state_{};
  TestFrame frame_{1, 1};
  PreparedSource* source_ = new PreparedSource;  // owned by the instance
};

TEST_F(RunCallback, ShowsTheUnitForItsDuration) {
  EXPECT_FALSE(run(999));
  EXPECT_TRUE(run(1000));
  EXPECT_TRUE(run(2999));
  EXPECT_FALSE(run(3000));
  EXPECT_FALSE(run(10000000));
  // Decoded once however many frames ask for it, expired or not.
  EXPECT_EQ(source_->decodes, 1);

  instance()->time_offset_ms = 500;
  EXPECT_FALSE(run(1499));
  EXPECT_TRUE(run(1500));
  EXPECT_TRUE(run(3499));
  EXPECT_FALSE(run(3500));
}

TEST_F(RunCallback, ScalesAndShiftsFromVideoPixels) {
  // The 10 x 4 picture at (100, 200) on a frame twice the video's width; offsets (3, -2)
  // video pixels scale with it.
  instance()->offset_x = 3;
  instance()->offset_y = -2;
  ASSERT_TRUE(run(1500, 1440, 576));
  const std::vector<uint32_t> expected = expected_drawing(TestFrame(1440, 576), 206, 198, 226, 202, source_->image);
  EXPECT_EQ(frame_.buffer, expected);
}

TEST_F(RunCallback, CustomColours) {
  instance()->use_custom_colors = true;
  instance()->custom_colors = {0x010101, 0x020202, 0x030303, 0x040404};
  instance()->transparent_color = 1;
  ASSERT_TRUE(run(1500));
  for (int y = 200; y < 204; ++y) {
    for (int x = 100; x < 110; ++x) {
      const uint8_t v = source_->image.pixels[static_cast<size_t>((y - 200) * 10 + (x - 100))];
      EXPECT_EQ(frame_.at(x, y), v == 1 ? kUntouched : instance()->custom_colors[v]) << x << "," << y;
    }
  }
}

TEST_F(RunCallback, BlendsByContrastWhenAsked) {
  // Values 0 and 2 (contrast 1) and 3 (contrast 8) mix, value 1 (contrast 15) paints; with the
  // switch off all of them paint.
  for (bool blend : {false, true}) {
    SCOPED_TRACE(blend ? "blended" : "painted");
    instance()->blend_by_contrast = blend;
    ASSERT_TRUE(run(1500));
    for (int y = 200; y < 204; ++y) {
      for (int x = 100; x < 110; ++x) {
        const uint8_t c = source_->image.colors[source_->image.pixels[static_cast<size_t>((y - 200) * 10 + (x - 100))]];
        const uint32_t color = test_palette()[c & 0x0F];
        EXPECT_EQ(frame_.at(x, y), blend ? reference_mix(kUntouched, color, c >> 4) : color) << x << "," << y;
      }
    }
  }
}

TEST_F(RunCallback, NothingToDraw) {
  // Offsets at the ends of int32 push the picture out of the frame without overflow.
  for (int32_t offset : {INT32_MAX, INT32_MIN, INT32_MAX - 100, INT32_MIN + 100}) {
    SCOPED_TRACE(offset);
    instance()->offset_x = offset;
    instance()->offset_y = 0;
    EXPECT_FALSE(run(1500));
    instance()->offset_x = 0;
    instance()->offset_y = offset;
    EXPECT_FALSE(run(1500));
  }
  instance()->offset_y = 0;
  // Frame times and time offsets wrap as 32-bit values without fault.
  instance()->time_offset_ms = INT32_MIN;
  EXPECT_FALSE(run(INT32_MAX));
  instance()->time_offset_ms = 0;

  source_->video_width = 0;  // nothing probed
  EXPECT_FALSE(run(1500));
  source_->video_width = 720;
  // On a 1 x 1 frame the picture scales to no width at all.
  EXPECT_FALSE(run(1500, 1, 1));

  instance()->source = nullptr;
  EXPECT_FALSE(run(1500));
  instance()->source = source_;
}

TEST_F(RunCallback, StartDelayAndForcedOnly) {
  // Shown from 500 ms after the entry's start until the end of its duration.
  source_->image.start_delay_ms = 500;
  EXPECT_FALSE(run(1000));
  EXPECT_FALSE(run(1499));
  EXPECT_TRUE(run(1500));
  EXPECT_TRUE(run(2999));
  EXPECT_FALSE(run(3000));
  // With forced subtitles only, a unit that is not forced is not drawn; a forced one is.
  instance()->forced_only = true;
  EXPECT_FALSE(run(2000));
  source_->image.forced = true;
  EXPECT_TRUE(run(2000));
  instance()->forced_only = false;
  EXPECT_TRUE(run(2000));
}

}  // namespace
}  // namespace norvix
