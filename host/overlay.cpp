#include "host/overlay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvix {
namespace {
constexpr int kFractionBits = 32;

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
constexpr unsigned kValueMask = 3;    // a picture byte's value is its two low bits
constexpr unsigned kPixelsPerGroup = 4;

// The 2-bit values of four picture bytes packed as b0 | b1 << 2 | b2 << 4 | b3 << 6.
inline unsigned pack_four_values(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  word = (word & 0x03030303u) * 0x01041040u;  // gathers the four low bit pairs in the top byte
  return word >> 24;
}

inline unsigned value_in_group(unsigned group, unsigned lane) { return (group >> (2 * lane)) & kValueMask; }

inline void apply(uint32_t* out, const FourPixelRule& rule) {
  FourPixels words;
  std::memcpy(&words, out, sizeof words);
  words = (words & rule.keep) | rule.paint;
  std::memcpy(out, &words, sizeof words);
}

// Mixing goes four pixels at a time too: each byte of the four frame words widens to a 16-bit
// lane and becomes (byte * weight + term) / 255, rounded, by the group's weights. One formula
// keeps (weight 255), replaces (weight 0, term colour * 255) and mixes (weight 255 - alpha,
// term colour * alpha), so a group costs the same whatever its values.
constexpr unsigned kBytesPerPixel = 4;
constexpr unsigned kLanesPerGroup = kPixelsPerGroup * kBytesPerPixel;
constexpr unsigned kTopByte = 3;  // the byte above red, 0 in every word the drawing writes
constexpr uint16_t kRoundingTerm = 128;
// Per lane y = byte * weight + colour * alpha <= 255 * 255; with the rounding term,
// x = y + 128 < 2^16, and (x * 257) >> 16 (which is (x + (x >> 8)) >> 8) is y / 255 rounded to
// nearest, exactly, over that whole range.

struct alignas(32) FourPixelMix {
  uint16_t weight[kLanesPerGroup];
  uint16_t term[kLanesPerGroup];  // includes the 128 that turns the division into rounding
};

#if defined(__SSE2__)
constexpr uint16_t kDivide255 = 257;  // the multiplier of (x * 257) >> 16
// The division is one high-half multiply, which the portable vectors below cannot express.
inline void mix(uint32_t* out, const FourPixelMix& m) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i divide = _mm_set1_epi16(static_cast<short>(kDivide255));
  const __m128i* weight = reinterpret_cast<const __m128i*>(m.weight);
  const __m128i* term = reinterpret_cast<const __m128i*>(m.term);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  __m128i low =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), _mm_load_si128(weight)), _mm_load_si128(term));
  __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), _mm_load_si128(weight + 1)),
                               _mm_load_si128(term + 1));
  low = _mm_mulhi_epu16(low, divide);
  high = _mm_mulhi_epu16(high, divide);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}
#else
typedef uint8_t FourPixelBytes __attribute__((vector_size(16)));
typedef uint16_t FourPixelLanes __attribute__((vector_size(32)));
inline void mix(uint32_t* out, const FourPixelMix& m) {
  FourPixelBytes bytes;
  FourPixelLanes weight;
  FourPixelLanes term;
  std::memcpy(&bytes, out, sizeof bytes);
  std::memcpy(&weight, m.weight, sizeof weight);
  std::memcpy(&term, m.term, sizeof term);
  FourPixelLanes x = __builtin_convertvector(bytes, FourPixelLanes) * weight + term;
  x += x >> 8;
  bytes = __builtin_convertvector(x >> 8, FourPixelBytes);
  std::memcpy(out, &bytes, sizeof bytes);
}
#endif

// What a drawing does with each picture value: keep the frame word, replace it, or (when
// blending) mix a colour into it by its contrast.
struct DrawingTables {
  FourPixelRule rules[kFourPixelRules];
  uint32_t keep[4];
  uint32_t paint[4];
  bool mixed[4];
  FourPixelMix mixes[kFourPixelRules];  // filled only when some value is mixed
  unsigned untouched_group;             // a group whose four values keep the frame (skipped when mixing)
};

// The weights and terms of the four bytes of one frame word for a colour of `alpha`.
void mix_lanes(uint32_t color, unsigned alpha, bool keep, uint16_t weight[kBytesPerPixel],
               uint16_t term[kBytesPerPixel]) {
  for (unsigned j = 0; j < kBytesPerPixel; ++j) {
    const unsigned channel = (color >> (8 * j)) & 0xFFu;
    if (keep) {
      weight[j] = kOpaqueAlpha;
      term[j] = kRoundingTerm;
    } else if (j == kTopByte) {
      weight[j] = 0;
      term[j] = kRoundingTerm;
    } else {
      weight[j] = static_cast<uint16_t>(kOpaqueAlpha - alpha);
      term[j] = static_cast<uint16_t>(channel * alpha + kRoundingTerm);
    }
  }
}

void build_tables(DrawingTables& t, const SubpictureImage& picture, const std::array<uint32_t, 16>& palette,
                  const std::array<uint32_t, 4>* custom_colors, int transparent_value, bool blend) {
  uint16_t weight[4][kBytesPerPixel];
  uint16_t term[4][kBytesPerPixel];
  for (size_t v = 0; v < 4; ++v) {
    bool painted;
    uint32_t color;
    unsigned contrast = kFullContrast;
    if (custom_colors != nullptr) {
      painted = static_cast<int>(v) != transparent_value;  // custom colours are always opaque
      color = (*custom_colors)[v];
    } else {
      const uint8_t c = picture.colors[v];
      contrast = c >> 4;
      painted = contrast != 0;  // contrast 0 is transparent; without blending others paint fully
      color = palette[c & 0x0F];
    }
    t.mixed[v] = blend && painted && contrast != kFullContrast;
    t.keep[v] = painted ? 0u : ~0u;
    t.paint[v] = painted ? color : 0u;
    mix_lanes(color, contrast_alpha(painted ? contrast : 0), !painted, weight[v], term[v]);
  }
  for (unsigned q = 0; q < kFourPixelRules; ++q) {
    for (unsigned k = 0; k < kPixelsPerGroup; ++k) {
      const unsigned v = value_in_group(q, k);
      t.rules[q].keep[k] = t.keep[v];
      t.rules[q].paint[k] = t.paint[v];
    }
  }
  if (!(t.mixed[0] || t.mixed[1] || t.mixed[2] || t.mixed[3])) return;
  t.untouched_group = kFourPixelRules;
  for (unsigned v = 0; v < 4; ++v) {
    if (t.keep[v] != 0) t.untouched_group = v * 0x55u;  // the value in all four lanes
  }
  for (unsigned q = 0; q < kFourPixelRules; ++q) {
    for (unsigned k = 0; k < kPixelsPerGroup; ++k) {
      const unsigned v = value_in_group(q, k);
      std::memcpy(t.mixes[q].weight + k * kBytesPerPixel, weight[v], sizeof weight[v]);
      std::memcpy(t.mixes[q].term + k * kBytesPerPixel, term[v], sizeof term[v]);
    }
  }
}

// Four frame words by the rule of their group.
template <bool kMix>
inline void draw_group(uint32_t* out, unsigned q, const DrawingTables& t) {
  if (kMix) {
    if (q != t.untouched_group) mix(out, t.mixes[q]);
  } else {
    apply(out, t.rules[q]);
  }
}

// One frame row: `count` pixels from `out`, frame pixel i showing picture column
// (cx0 + i * step_x) >> 32 of `row`. Instantiated with and without mixing, so drawing that
// only keeps and replaces pays nothing for blending.
template <bool kMix>
void draw_row(uint32_t* out, const uint8_t* row, int64_t cx0, int64_t step_x, int64_t count, const DrawingTables& t) {
  int64_t i = 0;
  int64_t cx = cx0;
  if (step_x == (int64_t{1} << kFractionBits)) {
    const uint8_t* values = row + (cx0 >> kFractionBits);
    for (; i + kPixelsPerGroup <= count; i += kPixelsPerGroup)
      draw_group<kMix>(out + i, pack_four_values(values + i), t);
    cx += i * step_x;
  } else {
    for (; i + kPixelsPerGroup <= count; i += kPixelsPerGroup) {
      unsigned q = 0;
      for (unsigned k = 0; k < kPixelsPerGroup; ++k, cx += step_x)
        q |= (row[cx >> kFractionBits] & kValueMask) << (2 * k);
      draw_group<kMix>(out + i, q, t);
    }
  }
  if (!kMix) {
    for (; i < count; ++i, cx += step_x) {
      const unsigned v = row[cx >> kFractionBits] & kValueMask;
      out[i] = (out[i] & t.keep[v]) | t.paint[v];
    }
    return;
  }
  // The last one to three pixels go through a group of their own; the lanes past the row
  // keep what they hold and are not copied back.
  if (i == count) return;
  uint32_t tail[kPixelsPerGroup] = {};
  unsigned q = 0;
  for (unsigned k = 0; i + k < count; ++k, cx += step_x) {
    tail[k] = out[i + k];
    q |= (row[cx >> kFractionBits] & kValueMask) << (2 * k);
  }
  draw_group<true>(tail, q, t);
  for (unsigned k = 0; i + k < count; ++k) out[i + k] = tail[k];
}
}  // namespace

void draw_subpicture(const FrameBitmap& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const SubpictureImage& picture, const std::array<uint32_t, 16>& palette,
                     const std::array<uint32_t, 4>* custom_colors, int transparent_value, bool blend_by_contrast) {
  const int64_t iw = static_cast<int64_t>(picture.right) - picture.left;
  const int64_t ih = static_cast<int64_t>(picture.bottom) - picture.top;
  // A picture whose pixels do not fill its rectangle is not drawn (checked by division, as the
  // product of two hostile edges could overflow); below 2^31 the 32.32 steps cannot overflow.
  if (iw <= 0 || ih <= 0 || iw > std::numeric_limits<int32_t>::max() || ih > std::numeric_limits<int32_t>::max() ||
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

  DrawingTables tables;
  build_tables(tables, picture, palette, custom_colors, transparent_value, blend_by_contrast);
  const bool mix = tables.mixed[0] || tables.mixed[1] || tables.mixed[2] || tables.mixed[3];

  const int64_t row_words = frame.pitch / 4;
  const int64_t count = right - left;
  const uint8_t* pixels = picture.pixels.data();
  for (int64_t y = top; y < bottom; ++y, cy += step_y) {
    uint32_t* out = frame.data + (frame.height - 1 - y) * row_words + left;  // stored bottom-up
    const uint8_t* row = pixels + (cy >> kFractionBits) * iw;
    if (mix) {
      draw_row<true>(out, row, cx0, step_x, count, tables);
    } else {
      draw_row<false>(out, row, cx0, step_x, count, tables);
    }
  }
}

}  // namespace norvix
