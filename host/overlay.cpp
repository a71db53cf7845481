#include "host/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/filter_instance.h"

namespace norvix {
namespace {
constexpr int kFractionBits = 32;

// Truncates toward zero into int32, saturating where the value does not fit.
int32_t to_int32(double value) {
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(value < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Pixels go four at a time: the four picture values of a group select, from a table built per
// drawing, which bits of the four frame words to keep and which colour bits to set. No branch
// depends on a pixel, so text, whose values change every few pixels, costs what a box costs.
// Without SIMD units the compiler lowers the vectors to plain words.
typedef uint32_t FourPixels __attribute__((vector_size(16)));
struct FourPixelRule {
  FourPixels keep;
  FourPixels paint;
};
constexpr int kFourPixelRules = 256;  // four 2-bit values

// The 2-bit values of four picture bytes packed as b0 | b1 << 2 | b2 << 4 | b3 << 6.
inline unsigned pack_four_values(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  word = (word & 0x03030303u) * 0x01041040u;  // gathers the four low bit pairs in the top byte
  return word >> 24;
}

inline void apply(uint32_t* out, const FourPixelRule& rule) {
  FourPixels words;
  std::memcpy(&words, out, sizeof words);
  words = (words & rule.keep) | rule.paint;
  std::memcpy(out, &words, sizeof words);
}
}  // namespace

void draw_subpicture(const FrameBitmap& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const SubpictureImage& picture, const std::array<uint32_t, 16>& palette,
                     const std::array<uint32_t, 4>* custom_colors, int transparent_value) {
  const int64_t iw = static_cast<int64_t>(picture.right) - picture.left;
  const int64_t ih = static_cast<int64_t>(picture.bottom) - picture.top;
  // A picture whose pixels do not fill its rectangle is not drawn (checked by division, as the
  // product of two hostile edges could overflow); below 2^31 the 32.32 steps cannot overflow.
  if (iw <= 0 || ih <= 0 || iw > std::numeric_limits<int32_t>::max() ||
      ih > std::numeric_limits<int32_t>::max() ||
      static_cast<uint64_t>(iw) > picture.pixels.size() / static_cast<uint64_t>(ih)) {
    return;
  }
  // Rows shorter than the width would make the last row run past the frame's buffer. A
  // negative pitch describes rows stored from the top (data then points at the last row).
  if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0 ||
      std::abs(static_cast<int64_t>(frame.pitch)) / 4 < static_cast<int64_t>(frame.width)) {
    return;
  }

  const int64_t dx = static_cast<int64_t>(x2) - x1;
  const int64_t dy = static_cast<int64_t>(y2) - y1;
  if (dx <= 0 || dy <= 0) return;
  const int64_t step_x = (iw << kFractionBits) / dx;
  const int64_t step_y = (ih << kFractionBits) / dy;

  // Clip right and bottom first: once something is visible, the skipped part on the left or
  // top is shorter than the whole width or height, so the products below cannot overflow.
  const int64_t right = std::min<int64_t>(x2, frame.width);
  const int64_t bottom = std::min<int64_t>(y2, frame.height);
  const int64_t left = std::max<int64_t>(x1, 0);
  const int64_t top = std::max<int64_t>(y1, 0);
  if (left >= right || top >= bottom) return;
  const int64_t cx0 = (left - x1) * step_x;  // the visible part samples as in the unclipped drawing
  int64_t cy = (top - y1) * step_y;

  uint32_t keep[4];
  uint32_t paint[4];
  for (size_t v = 0; v < 4; ++v) {
    bool painted;
    uint32_t color;
    if (custom_colors != nullptr) {
      painted = static_cast<int>(v) != transparent_value;
      color = (*custom_colors)[v];
    } else {
      const uint8_t c = picture.colors[v];
      painted = (c >> 4) != 0;  // contrast 0 is transparent; every other contrast paints fully
      color = palette[c & 0x0F];
    }
    keep[v] = painted ? 0u : ~0u;
    paint[v] = painted ? color : 0u;
  }
  FourPixelRule rules[kFourPixelRules];
  for (unsigned q = 0; q < kFourPixelRules; ++q) {
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned v = (q >> (2 * k)) & 3;
      rules[q].keep[k] = keep[v];
      rules[q].paint[k] = paint[v];
    }
  }

  const int64_t row_words = frame.pitch / 4;
  const int64_t count = right - left;
  const bool unscaled = step_x == (int64_t{1} << kFractionBits);
  const uint8_t* pixels = picture.pixels.data();
  for (int64_t y = top; y < bottom; ++y, cy += step_y) {
    uint32_t* out = frame.data + (frame.height - 1 - y) * row_words + left;  // stored bottom-up
    const uint8_t* row = pixels + (cy >> kFractionBits) * iw;
    int64_t i = 0;
    int64_t cx = cx0;
    if (unscaled) {
      const uint8_t* values = row + (cx0 >> kFractionBits);
      for (; i + 4 <= count; i += 4) apply(out + i, rules[pack_four_values(values + i)]);
      cx += i * step_x;
    } else {
      for (; i + 4 <= count; i += 4) {
        unsigned q = 0;
        for (unsigned k = 0; k < 4; ++k, cx += step_x) q |= (row[cx >> kFractionBits] & 3u) << (2 * k);
        apply(out + i, rules[q]);
      }
    }
    for (; i < count; ++i, cx += step_x) {
      const unsigned v = row[cx >> kFractionBits] & 3u;
      out[i] = (out[i] & keep[v]) | paint[v];
    }
  }
}

int NORVIX_CDECL filter_run(const ActivationRecord* activation, const HostFunctions*) {
  FilterInstance* fi = instance_of(activation);
  SubpictureSource* source = fi->source;
  if (source == nullptr || activation->frame == nullptr || activation->state == nullptr) return 0;

  // 32-bit frame time arithmetic wraps, as the host's times do.
  const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(activation->state->source_frame_ms) -
                                         static_cast<uint32_t>(fi->time_offset_ms));
  int64_t start = 0;
  const int n = source->find_entry(t, &start);
  if (!source->decode(n)) return 0;
  const SubpictureImage& picture = source->image;
  if (static_cast<int64_t>(t) - start >= picture.duration_ms) return 0;
  if (source->video_width <= 0 || source->video_height <= 0) return 0;

  const FrameBitmap& frame = *activation->frame;
  const double sx = static_cast<double>(frame.width) / source->video_width;
  const double sy = static_cast<double>(frame.height) / source->video_height;
  const int32_t x1 = to_int32((static_cast<double>(picture.left) + fi->offset_x) * sx);
  const int32_t y1 = to_int32((static_cast<double>(picture.top) + fi->offset_y) * sy);
  const int32_t x2 = to_int32((static_cast<double>(picture.right) + fi->offset_x) * sx);
  const int32_t y2 = to_int32((static_cast<double>(picture.bottom) + fi->offset_y) * sy);
  draw_subpicture(frame, x1, y1, x2, y2, picture, source->palette,
                  fi->use_custom_colors ? &fi->custom_colors : nullptr, fi->transparent_color);
  return 0;
}

}  // namespace norvix
