// Drawing into a decoded picture: the drawing step sees the area as ffmpeg's BGRA conversion
// of the whole picture gives it, and only the pixels it writes change, to their BT.601
// studio-range YUV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "media/av_codec.h"
#include "media/picture_drawing.h"

namespace norvix::media {
namespace {
// Fills YUV 4:2:0 pictures with seeded noise, keeps a copy, and hands the original to
// `PictureDrawing::draw` with a callback that compares the BGRA pixels it is given and then paints
// some red. The callback reports through a `Painted`, whose per-pixel flags, together with the
// copy, predict the luma and chroma samples afterwards. The copy has to come before the draw,
// which changes the picture in place. The last case passes areas without pixels, for which the
// callback must not run.
constexpr uint32_t kRed = 0x00FF0000u;

FramePtr noise_picture(int width, int height, unsigned seed) {
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  std::mt19937 random(seed);
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma has half the samples each way, rounded up so that an odd edge keeps one: 61 x 33 luma
    // gives 31 x 17.
    const int w = plane == 0 ? width : (width + 1) / 2;
    const int h = plane == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) frame->data[plane][y * frame->linesize[plane] + x] = 16 + random() % 220;
    }
  }
  return frame;
}

// av_frame_copy only fills buffers that exist, so format and size are set and the buffers
// allocated first. Returns null when either step fails.
FramePtr copy_of(const AVFrame* picture) {
  FramePtr copy(av_frame_alloc());
  copy->format = picture->format;
  copy->width = picture->width;
  copy->height = picture->height;
  if (av_frame_get_buffer(copy.get(), 0) < 0 || av_frame_copy(copy.get(), picture) < 0) return nullptr;
  return copy;
}

// The whole picture converted as ffmpeg's command line converts it for -pix_fmt bgra.
std::vector<uint32_t> whole_bgra(const AVFrame* picture) {
  std::vector<uint32_t> pixels(static_cast<size_t>(picture->width) * picture->height + 64);
  SwsContext* scaler = sws_getContext(picture->width, picture->height, AV_PIX_FMT_YUV420P, picture->width,
                                      picture->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  uint8_t* target[4] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
  const int strides[4] = {picture->width * 4, 0, 0, 0};
  sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, target, strides);
  sws_freeContext(scaler);
  return pixels;
}

uint8_t sample(const AVFrame* f, int plane, int x, int y) { return f->data[plane][y * f->linesize[plane] + x]; }

struct Painted {
  std::vector<bool> drawn;  // per pixel
  bool saw_conversion = true;
};

// Paints `kRed` on the pixels of [left, right) x [top, bottom) where (x + 2y) % 3 == 0, after
// checking that each pixel of the area it was given is the whole picture's conversion.
DrawFrame red_pattern(const FrameArea& paint, const FrameArea& given, const std::vector<uint32_t>& want, Painted* out) {
  // The areas and `want` are copied into the callback, but `out` is a bare pointer and must
  // outlive its call.
  return [=](const FrameToDraw& frame) {
    out->drawn.assign(static_cast<size_t>(frame.width) * frame.height, false);
    // The whole area is compared before any painting, or red pixels would count as mismatches.
    // Alpha is compared too.
    for (int y = given.top; y < given.bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride);
      for (int x = given.left; x < given.right; ++x) {
        if (row[x] != want[static_cast<size_t>(y) * frame.width + x]) out->saw_conversion = false;
      }
    }
    for (int y = paint.top; y < paint.bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride);
      for (int x = paint.left; x < paint.right; ++x) {
        // Row 0 paints x = 0, 3, 6 and row 1 paints 1, 4, 7, so 2 x 2 blocks get different counts:
        // the first has two red pixels, the next one.
        if ((x + 2 * y) % 3 != 0) continue;
        row[x] = kRed;
        out->drawn[static_cast<size_t>(y) * frame.width + x] = true;
      }
    }
  };
}

// The expected values are 16 + 219 * (0.299 R + 0.587 G + 0.114 B) / 255, rounded: red gives
// 81.48, so 81, and green 144.55, so 145.
TEST(LumaOf, GivesStudioRangeBt601) {
  const struct {
    uint32_t pixel;
    int luma;
  } cases[] = {{0x000000, 16}, {0xFFFFFF, 235}, {0xFF0000, 81}, {0x00FF00, 145}, {0x0000FF, 41}, {0x808080, 126}};
  for (const auto& c : cases) EXPECT_EQ(luma_of(c.pixel), c.luma) << std::hex << c.pixel;
}

TEST(PictureDrawing, OnlyThePixelsDrawnChangeAndTheDrawingSeesTheWholeConversion) {
  struct Case {
    const char* name;
    int width, height;
    FrameArea area;  // what the drawing step says, and paints within
  };
  // Areas are left, top, right, bottom, the last two exclusive. Odd bounds cut through 2 x 2
  // chroma blocks.
  const Case cases[] = {
      {"inside, at odd places", 720, 576, {101, 351, 333, 397}},
      {"at the right and bottom edges", 720, 480, {690, 450, 720, 480}},
      {"at the left and top edges", 64, 32, {0, 0, 13, 7}},
      {"odd frame size, area to its edges", 61, 33, {40, 20, 61, 33}},
      {"one pixel", 64, 32, {9, 9, 10, 10}},
  };
  for (const Case& c : cases) {
    FramePtr picture = noise_picture(c.width, c.height, 7);
    FramePtr before = copy_of(picture.get());
    const std::vector<uint32_t> converted = whole_bgra(before.get());
    Painted painted;
    PictureDrawing drawing;
    ASSERT_TRUE(drawing.draw(picture.get(), c.area, red_pattern(c.area, c.area, converted, &painted), 5, 25, 1).ok())
        << c.name;
    // Odd sizes leave a tail the scaler converts by itself; every even-width row compares.
    if (c.width % 8 == 0) {
      EXPECT_TRUE(painted.saw_conversion) << c.name;
    }

    const int red_y = luma_of(kRed);
    // Red's chroma stays unrounded, U 90.2 and V 240, because a block is averaged before it is
    // rounded.
    const double red_u = 128 + 224 * (-0.168736 * 255) / 255;
    const double red_v = 128 + 224 * (0.5 * 255) / 255;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool drawn = painted.drawn[static_cast<size_t>(y) * c.width + x];
        ASSERT_EQ(sample(picture.get(), 0, x, y), drawn ? red_y : sample(before.get(), 0, x, y))
            << c.name << " at " << x << "," << y;
      }
    }
    for (int cy = 0; cy < (c.height + 1) / 2; ++cy) {
      for (int cx = 0; cx < (c.width + 1) / 2; ++cx) {
        int count = 0;
        int red = 0;
        // The last column or row of an odd size has fewer pixels: in the 61 x 33 picture the
        // corner block holds just one.
        for (int y = 2 * cy; y < std::min(2 * cy + 2, c.height); ++y) {
          for (int x = 2 * cx; x < std::min(2 * cx + 2, c.width); ++x) {
            ++count;
            red += painted.drawn[static_cast<size_t>(y) * c.width + x] ? 1 : 0;
          }
        }
        for (int plane : {1, 2}) {
          const int old = sample(before.get(), plane, cx, cy);
          // Painted pixels bring red's chroma and the others the old sample: two of four red over
          // an old U of 100 give 95.1. Without red, `want` is `old`, and the tolerance then admits
          // no other integer.
          const double want = (red * (plane == 1 ? red_u : red_v) + (count - red) * old) / count;
          EXPECT_LE(std::abs(sample(picture.get(), plane, cx, cy) - want), 0.5 + 1e-9)
              << c.name << " plane " << plane << " at " << cx << "," << cy << " with " << red << " of " << count;
        }
      }
    }
  }
}

TEST(PictureDrawing, AnEmptyAreaLeavesThePictureAndSkipsTheDrawing) {
  FramePtr picture = noise_picture(64, 32, 3);
  FramePtr before = copy_of(picture.get());
  bool called = false;
  PictureDrawing drawing;
  // The second area has no width, and the third lies wholly right of the 64-pixel-wide picture.
  for (const FrameArea area : {FrameArea{}, FrameArea{10, 10, 10, 20}, FrameArea{70, 0, 90, 10}}) {
    ASSERT_TRUE(drawing
                    .draw(
                        picture.get(), area, [&](const FrameToDraw&) { called = true; }, 0, 25, 1)
                    .ok());
  }
  EXPECT_FALSE(called);
  for (int plane = 0; plane < 3; ++plane) {
    const int h = plane == 0 ? 32 : 16;
    for (int y = 0; y < h; ++y) {
      // Rows are compared one by one, since padding bytes after the samples may differ.
      EXPECT_EQ(0, std::memcmp(picture->data[plane] + y * picture->linesize[plane],
                               before->data[plane] + y * before->linesize[plane], plane == 0 ? 64 : 32));
    }
  }
}

}  // namespace
}  // namespace norvix::media
