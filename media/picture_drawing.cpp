#include "media/picture_drawing.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace norvix::media {
namespace {
// The scaler's vector code converts rows in groups of eight pixels: an area is widened to whole
// groups of the frame's row, so that its pixels get the very bytes a conversion of the whole
// picture gives them (what a drawing over ffmpeg's BGRA decode sees), tail or not.
constexpr int kConversionColumns = 8;
// The scaler's vector code may write a little past a row's last pixel.
constexpr size_t kScratchSlack = 64;
constexpr uint32_t kUntouchedTop = 0xFFu;
constexpr int kTopShift = 24;

// BT.601 in studio range, coefficients in 16.16 fixed point: Y = 16 + 219 (0.299 R + 0.587 G +
// 0.114 B) / 255, Cb and Cr 128 + 224 (...) / 255; each chroma row sums to 0.
constexpr int kFixedShift = 16;
constexpr int kFixedHalf = 1 << (kFixedShift - 1);
constexpr int kLumaOffset = 16;
constexpr int kChromaOffset = 128;
constexpr int kYr = 16829, kYg = 33039, kYb = 6416;
constexpr int kUr = -9714, kUg = -19070, kUb = 28784;
constexpr int kVr = 28784, kVg = -24103, kVb = -4681;

struct Rgb {
  int r, g, b;
};
Rgb channels(uint32_t pixel) {
  return Rgb{static_cast<int>((pixel >> 16) & 0xFFu), static_cast<int>((pixel >> 8) & 0xFFu),
             static_cast<int>(pixel & 0xFFu)};
}
int fixed_u(uint32_t pixel) {
  const Rgb c = channels(pixel);
  return kUr * c.r + kUg * c.g + kUb * c.b + (kChromaOffset << kFixedShift);
}
int fixed_v(uint32_t pixel) {
  const Rgb c = channels(pixel);
  return kVr * c.r + kVg * c.g + kVb * c.b + (kChromaOffset << kFixedShift);
}
bool drawn(uint32_t pixel) { return (pixel >> kTopShift) != kUntouchedTop; }
int align_down(int value, int step) { return value / step * step; }
int align_up(int value, int step, int limit) { return std::min((value + step - 1) / step * step, limit); }
}  // namespace

uint8_t luma_of(uint32_t pixel) {
  const Rgb c = channels(pixel);
  return static_cast<uint8_t>(kLumaOffset + ((kYr * c.r + kYg * c.g + kYb * c.b + kFixedHalf) >> kFixedShift));
}

PictureDrawing::~PictureDrawing() { sws_freeContext(to_bgra_); }

Status PictureDrawing::draw(AVFrame* picture, FrameArea area, const DrawFrame& draw, int64_t index, int rate_numerator,
                            int rate_denominator) {
  if (picture->format != AV_PIX_FMT_YUV420P) return make_error("a picture that is not yuv420p to draw on");
  const int width = picture->width;
  const int height = picture->height;
  area = FrameArea{std::clamp(area.left, 0, width), std::clamp(area.top, 0, height), std::clamp(area.right, 0, width),
                   std::clamp(area.bottom, 0, height)};
  if (area.empty()) return success();
  area.left = align_down(area.left, kConversionColumns);
  area.right = align_up(area.right, kConversionColumns, width);
  area.top = align_down(area.top, 2);
  area.bottom = align_up(area.bottom, 2, height);

  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (scratch_.size() < pixels + kScratchSlack) scratch_.assign(pixels + kScratchSlack, 0);
  const int area_width = area.right - area.left;
  const int area_height = area.bottom - area.top;
  to_bgra_ = sws_getCachedContext(to_bgra_, area_width, area_height, AV_PIX_FMT_YUV420P, area_width, area_height,
                                  AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (to_bgra_ == nullptr) return make_error("cannot convert the pictures to BGRA");
  // The scaler settings are those of ffmpeg's command line for -pix_fmt bgra.
  const int chroma_top = area.top / 2;
  const int chroma_left = area.left / 2;
  const uint8_t* const source[4] = {
      picture->data[0] + static_cast<ptrdiff_t>(area.top) * picture->linesize[0] + area.left,
      picture->data[1] + static_cast<ptrdiff_t>(chroma_top) * picture->linesize[1] + chroma_left,
      picture->data[2] + static_cast<ptrdiff_t>(chroma_top) * picture->linesize[2] + chroma_left, nullptr};
  const int stride = width * static_cast<int>(sizeof(uint32_t));
  uint32_t* const scratch = scratch_.data();
  uint8_t* const target[4] = {reinterpret_cast<uint8_t*>(scratch + static_cast<size_t>(area.top) * width + area.left),
                              nullptr, nullptr, nullptr};
  const int target_strides[4] = {stride, 0, 0, 0};
  sws_scale(to_bgra_, source, picture->linesize, 0, area_height, target, target_strides);

  draw(
      FrameToDraw{reinterpret_cast<uint8_t*>(scratch), stride, width, height, index, rate_numerator, rate_denominator});

  for (int y = area.top; y < area.bottom; ++y) {
    const uint32_t* row = scratch + static_cast<size_t>(y) * width;
    uint8_t* luma = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
    for (int x = area.left; x < area.right; ++x) {
      if (drawn(row[x])) luma[x] = luma_of(row[x]);
    }
  }
  // A chroma sample covers two by two pixels (fewer at an odd edge): the drawn ones give their
  // chroma, the others keep the sample's.
  for (int cy = chroma_top; cy < (area.bottom + 1) / 2; ++cy) {
    uint8_t* u_row = picture->data[1] + static_cast<ptrdiff_t>(cy) * picture->linesize[1];
    uint8_t* v_row = picture->data[2] + static_cast<ptrdiff_t>(cy) * picture->linesize[2];
    for (int cx = chroma_left; cx < (area.right + 1) / 2; ++cx) {
      int count = 0;
      int painted = 0;
      int64_t u = 0;
      int64_t v = 0;
      for (int y = 2 * cy; y < std::min(2 * cy + 2, height); ++y) {
        for (int x = 2 * cx; x < std::min(2 * cx + 2, width); ++x) {
          ++count;
          const uint32_t pixel = scratch[static_cast<size_t>(y) * width + x];
          if (!drawn(pixel)) continue;
          ++painted;
          u += fixed_u(pixel);
          v += fixed_v(pixel);
        }
      }
      if (painted == 0) continue;
      const int64_t kept = count - painted;
      const int64_t whole = int64_t{count} << kFixedShift;
      u += kept * (int64_t{u_row[cx]} << kFixedShift);
      v += kept * (int64_t{v_row[cx]} << kFixedShift);
      u_row[cx] = static_cast<uint8_t>((u + whole / 2) / whole);
      v_row[cx] = static_cast<uint8_t>((v + whole / 2) / whole);
    }
  }
  return success();
}

}  // namespace norvix::media
