#pragma once
// Subtitles drawn into the decoded pictures as a player draws them: only the pixels the
// subtitle covers change. The drawing step paints 32-bit BGRA pixels; the area it will draw on
// is converted from the picture's YUV to BGRA, drawn on, and only the pixels the drawing wrote
// go back to YUV (BT.601, studio range). Every other pixel stays exactly as decoded; a chroma
// sample that a subtitle pixel shares with picture pixels mixes the two.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/result.h"

struct AVFrame;
struct SwsContext;

namespace norvix::media {

// Frame `index` of a video of `rate` frames a second (numerator, denominator) to draw on: BGRA
// pixels of the whole frame, rows from the top, `stride` bytes apart. Only the pixels of the
// area the drawing step gave for the frame hold the picture, each with the top byte 0xFF; every
// pixel the drawing writes has the top byte 0.
struct FrameToDraw {
  uint8_t* pixels;
  int stride;
  int width;
  int height;
  int64_t index;
  int rate_numerator;
  int rate_denominator;
};
using DrawFrame = std::function<void(const FrameToDraw& frame)>;

// Columns [left, right) of rows [top, bottom), y from the top.
struct FrameArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
};
// Where the drawing step will draw on frame `index` of a `width` x `height` video (nothing
// outside it), before it draws.
using FindArea =
    std::function<FrameArea(int64_t index, int width, int height, int rate_numerator, int rate_denominator)>;

struct Drawing {
  FindArea area;
  DrawFrame draw;
};

// The BT.601 studio-range YUV of a 0x00RRGGBB pixel: 16..235 luma, 16..240 chroma.
uint8_t luma_of(uint32_t pixel);

class PictureDrawing {
 public:
  PictureDrawing() = default;
  ~PictureDrawing();
  PictureDrawing(const PictureDrawing&) = delete;
  PictureDrawing& operator=(const PictureDrawing&) = delete;

  // Draws frame `index` into `picture` (yuv420p, writable) through `draw`, which paints nothing
  // outside `area`.
  Status draw(AVFrame* picture, FrameArea area, const DrawFrame& draw, int64_t index, int rate_numerator,
              int rate_denominator);

 private:
  std::vector<uint32_t> scratch_;
  SwsContext* to_bgra_ = nullptr;
};

}  // namespace norvix::media
