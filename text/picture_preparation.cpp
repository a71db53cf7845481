/*
 * Turns a four-valued subtitle picture into grey line images for a recogniser. ink_picture cuts
 * away the transparent margins and maps the remaining pixels through the table that ink_levels
 * works out for the cut picture, split_lines finds the text lines in that ink, and line_image
 * scales one line and draws it dark on white. The functions share no state, but a LineBox is in
 * the coordinates of the InkPicture it was found in, so the two must be passed to line_image
 * together. Ink grows with darkness (0 paper, 255 fill) until line_image inverts it.
 */
#include "text/picture_preparation.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace norvix::text {
namespace {

constexpr uint8_t kPaper = 0;
constexpr uint8_t kAntialias = 128;
constexpr uint8_t kFill = 255;
// The contrast sits in the high four bits of a colour entry; zero there means the value is
// transparent.
constexpr uint8_t kContrastMask = 0xF0;
constexpr int kValues = 4;
// A ring of one value around the fill seals it off (is an outline) when less than this share of
// the fill's edge touches what lies outside the ring; an antialias leaves stems bare.
constexpr double kSealedEdgeShare = 0.08;
// A run of rows lower than this share of the tallest line is part of a neighbouring line.
constexpr double kSmallBandShare = 0.45;

// A pixel buffer shorter than width times height is refused here, so the loops below can index by
// y * w + x without further checks; ink_levels then answers all paper and ink_picture an empty
// picture.
bool in_picture(const SubpictureImage& image) {
  return image.width() > 0 && image.height() > 0 &&
         image.pixels.size() >= static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
}

// The value that is the background: the most used transparent one, else the one covering most
// of the frame around the picture.
int background_value(const SubpictureImage& image, const std::array<size_t, kValues>& counts) {
  // Only transparent values that really occur compete; on equal counts the lower value stays.
  int best = -1;
  for (int v = 0; v < kValues; ++v) {
    if ((image.colors[v] & kContrastMask) == 0 && counts[v] > 0 && (best < 0 || counts[v] > counts[best])) best = v;
  }
  if (best >= 0) return best;
  const int32_t w = image.width();
  const int32_t h = image.height();
  // Reached only when no transparent pixel occurs. The corners count twice, once with their row
  // and once with their column.
  std::array<size_t, kValues> frame{};
  for (int32_t x = 0; x < w; ++x) {
    ++frame[image.pixels[x] & 3];
    ++frame[image.pixels[static_cast<size_t>(h - 1) * w + x] & 3];
  }
  for (int32_t y = 0; y < h; ++y) {
    ++frame[image.pixels[static_cast<size_t>(y) * w] & 3];
    ++frame[image.pixels[static_cast<size_t>(y) * w + w - 1] & 3];
  }
  best = 0;
  for (int v = 1; v < kValues; ++v) {
    if (frame[v] > frame[best]) best = v;
  }
  return best;
}

}  // namespace

std::array<uint8_t, 4> ink_levels(const SubpictureImage& image) {
  std::array<uint8_t, 4> levels{kPaper, kPaper, kPaper, kPaper};
  if (!in_picture(image)) return levels;
  const int32_t w = image.width();
  const int32_t h = image.height();
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::array<size_t, kValues> counts{};
  for (size_t i = 0; i < n; ++i) ++counts[image.pixels[i] & 3];
  const int background = background_value(image, counts);

  // Values drawn alike are one: the same colour and contrast, or both transparent.
  std::array<int, kValues> group{};
  // group[v] becomes the lowest value drawn like v. With colours 0x00, 0xF1, 0x02, 0xF1 the groups
  // are 0, 1, 0, 1: values 0 and 2 are both transparent, 1 and 3 are equal.
  for (int v = 0; v < kValues; ++v) {
    group[v] = v;
    for (int u = 0; u < v; ++u) {
      const bool alike = image.colors[u] == image.colors[v] ||
                         ((image.colors[u] & kContrastMask) == 0 && (image.colors[v] & kContrastMask) == 0);
      if (alike) {
        group[v] = group[u];
        break;
      }
    }
  }
  // A visible value can be paper too, when it is drawn like the background that the frame decided.
  auto is_paper = [&](int v) { return group[v] == group[background] || (image.colors[v] & kContrastMask) == 0; };

  // How deep each visible pixel lies inside the text: its 4-neighbour distance from the
  // background (outside the picture is background too).
  std::vector<uint32_t> depth(n, std::numeric_limits<uint32_t>::max());
  std::deque<size_t> queue;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (is_paper(image.pixels[i] & 3)) {
        depth[i] = 0;
        queue.push_back(i);
      } else if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        // A visible pixel on the picture's border is one step from the outside, so it starts at 1.
        depth[i] = 1;
        queue.push_back(i);
      }
    }
  }
  while (!queue.empty()) {
    const size_t i = queue.front();
    queue.pop_front();
    const int32_t x = static_cast<int32_t>(i % w);
    const int32_t y = static_cast<int32_t>(i / w);
    const uint32_t next = depth[i] + 1;
    auto visit = [&](size_t j) {
      // The queue starts with zeros and ones mixed, so a pixel may first get too large a depth;
      // this test lets a shorter way lower it and queue it again. A solid 5 x 5 block in paper
      // ends with 1 on its outer ring, 2 on the next and 3 in the centre.
      if (depth[j] > next) {
        depth[j] = next;
        queue.push_back(j);
      }
    };
    if (x > 0) visit(i - 1);
    if (x + 1 < w) visit(i + 1);
    if (y > 0) visit(i - w);
    if (y + 1 < h) visit(i + w);
  }
  std::array<double, kValues> depth_sum{};
  std::array<size_t, kValues> visible{};
  for (size_t i = 0; i < n; ++i) {
    const int v = group[image.pixels[i] & 3];
    if (is_paper(v)) continue;
    depth_sum[v] += depth[i];
    ++visible[v];
  }
  std::vector<int> order;  // the visible groups, the deepest first
  for (int v = 0; v < kValues; ++v) {
    if (group[v] == v && visible[v] > 0 && !is_paper(v)) order.push_back(v);
  }
  if (order.empty()) return levels;
  // The mean depth decides, not the sum, or a long thin outline could beat the fill: 300 outline
  // pixels at 1.2 sum to 360, 100 fill pixels at 2.5 only to 250.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return depth_sum[a] / static_cast<double>(visible[a]) > depth_sum[b] / static_cast<double>(visible[b]);
  });

  // Outwards from the fill: each next ring is the fill's antialias while what it surrounds still
  // touches what lies outside it; the first ring that seals it off is the outline, and it and
  // everything outside it are paper.
  std::array<bool, kValues> inside{};
  std::array<uint8_t, kValues> group_level{kPaper, kPaper, kPaper, kPaper};
  inside[order[0]] = true;
  group_level[order[0]] = kFill;
  for (size_t k = 1; k < order.size(); ++k) {
    const int ring = order[k];
    // edge counts the inside pixels with a neighbour that is not inside, bare those of them that
    // touch something other than the ring, the picture's outside included.
    size_t edge = 0;
    size_t bare = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (!inside[group[image.pixels[i] & 3]]) continue;
        bool on_edge = false;
        bool touches_outside = false;
        auto look = [&](int32_t nx, int32_t ny) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
            on_edge = touches_outside = true;
            return;
          }
          const int g = group[image.pixels[static_cast<size_t>(ny) * w + nx] & 3];
          if (inside[g]) return;
          on_edge = true;
          if (g != ring) touches_outside = true;
        };
        look(x - 1, y);
        look(x + 1, y);
        look(x, y - 1);
        look(x, y + 1);
        edge += on_edge ? 1 : 0;
        bare += touches_outside ? 1 : 0;
      }
    }
    // With 1000 edge pixels the limit is 80: 50 bare ones mean the ring is an outline and the loop
    // ends, leaving it and the later groups at paper; 200 bare ones make it antialias, and it
    // joins the inside before the next ring is tried.
    if (edge == 0 || static_cast<double>(bare) < kSealedEdgeShare * static_cast<double>(edge)) break;
    inside[ring] = true;
    group_level[ring] = kAntialias;
  }
  for (int v = 0; v < kValues; ++v) levels[v] = is_paper(v) ? kPaper : group_level[group[v]];
  return levels;
}

InkPicture ink_picture(const SubpictureImage& image) {
  InkPicture picture;
  if (!in_picture(image)) return picture;
  // The visible pixels' rectangle: a unit may cover the whole frame for one line of text.
  const int32_t w = image.width();
  const int32_t h = image.height();
  // These start crossed over, so a picture without a visible pixel keeps right <= left and comes
  // back empty.
  int32_t left = w;
  int32_t top = h;
  int32_t right = 0;
  int32_t bottom = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      if ((image.colors[row[x] & 3] & kContrastMask) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (right <= left) return picture;
  SubpictureImage visible;
  visible.right = right - left;
  visible.bottom = bottom - top;
  visible.colors = image.colors;
  visible.pixels.resize(static_cast<size_t>(visible.right) * static_cast<size_t>(visible.bottom));
  for (int32_t y = top; y < bottom; ++y) {
    std::copy_n(image.pixels.data() + static_cast<size_t>(y) * w + left, visible.right,
                visible.pixels.data() + static_cast<size_t>(y - top) * visible.right);
  }
  // The levels must come from the cut picture. An opaque box inside transparent margins has no
  // transparent pixel left after the cut, so its frame makes the box colour the background; with
  // the margins kept, the box would count as visible text.
  const std::array<uint8_t, 4> levels = ink_levels(visible);
  picture.left = left;
  picture.top = top;
  picture.width = visible.right;
  picture.height = visible.bottom;
  picture.ink.resize(visible.pixels.size());
  for (size_t i = 0; i < visible.pixels.size(); ++i) picture.ink[i] = levels[visible.pixels[i] & 3];
  return picture;
}

std::vector<LineBox> split_lines(const InkPicture& picture) {
  std::vector<LineBox> bands;
  const int32_t w = picture.width;
  std::vector<bool> inked(static_cast<size_t>(picture.height), false);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.ink.data() + static_cast<size_t>(y) * w;
    inked[y] = std::any_of(row, row + w, [](uint8_t v) { return v >= kAntialias; });
  }
  for (int32_t y = 0; y < picture.height;) {
    if (!inked[y]) {
      ++y;
      continue;
    }
    LineBox band{0, y, w, y};
    while (y < picture.height && inked[y]) ++y;
    band.bottom = y;
    bands.push_back(band);
  }
  // Small runs join the nearer neighbour, the smallest first, until none is left.
  for (;;) {
    // Measured anew each round, since a merge can raise the tallest. Bands at rows 0-4, 6-36 and
    // 50-80 give a limit of 13.5, so the first joins the second as 0-36; the limit is then 16.2
    // and both remaining bands stay.
    int32_t tallest = 0;
    for (const LineBox& b : bands) tallest = std::max(tallest, b.height());
    size_t smallest = bands.size();
    for (size_t k = 0; k < bands.size(); ++k) {
      if (bands[k].height() < kSmallBandShare * tallest &&
          (smallest == bands.size() || bands[k].height() < bands[smallest].height()))
        smallest = k;
    }
    if (smallest == bands.size() || bands.size() < 2) break;
    // A missing neighbour counts as endlessly far, so the first band can only join downwards and
    // the last only upwards.
    const int32_t gap_above =
        smallest > 0 ? bands[smallest].top - bands[smallest - 1].bottom : std::numeric_limits<int32_t>::max();
    const int32_t gap_below = smallest + 1 < bands.size() ? bands[smallest + 1].top - bands[smallest].bottom
                                                          : std::numeric_limits<int32_t>::max();
    // An equal gap goes to the line below. The index is used before the erase, which shifts the
    // later bands.
    const size_t into = gap_below <= gap_above ? smallest + 1 : smallest - 1;
    bands[into].top = std::min(bands[into].top, bands[smallest].top);
    bands[into].bottom = std::max(bands[into].bottom, bands[smallest].bottom);
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(smallest));
  }
  // Columns are measured only after the merging, so that a box also spans the ink of the runs that
  // joined it.
  for (LineBox& band : bands) {
    int32_t left = w;
    int32_t right = 0;
    for (int32_t y = band.top; y < band.bottom; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        if (picture.at(x, y) >= kAntialias) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
        }
      }
    }
    band.left = left;
    band.right = right;
  }
  return bands;
}

GreyImage line_image(const InkPicture& picture, const LineBox& line, double scale, int32_t padding) {
  GreyImage out;
  const int32_t lw = line.width();
  const int32_t lh = line.height();
  if (lw <= 0 || lh <= 0) return out;
  const int32_t sw = static_cast<int32_t>(std::lround(lw * scale));
  const int32_t sh = static_cast<int32_t>(std::lround(lh * scale));
  out.width = sw + 2 * padding;
  out.height = sh + 2 * padding;
  // Bilinear ink at each scaled pixel's centre, then a box blur as wide as a source pixel: the
  // staircase of the source's pixel edges becomes a slope the recogniser reads as print.
  std::vector<float> ink(static_cast<size_t>(sw) * static_cast<size_t>(sh));
  // Outside the line's box there is no ink, even where the picture has some, so a neighbouring
  // line cannot bleed in.
  auto source_ink = [&](int32_t x, int32_t y) -> float {
    if (x < 0 || y < 0 || x >= lw || y >= lh) return 0.0f;
    return picture.at(line.left + x, line.top + y);
  };
  for (int32_t y = 0; y < sh; ++y) {
    // Maps pixel centres, not corners, which keeps the scaled line from shifting. At scale 3 row 0
    // maps to -0.33, a third of the empty row above and two thirds of source row 0; row 1 maps to
    // 0, source row 0 alone.
    const double fy = (y + 0.5) / scale - 0.5;
    const int32_t y0 = static_cast<int32_t>(std::floor(fy));
    const float ty = static_cast<float>(fy - y0);
    for (int32_t x = 0; x < sw; ++x) {
      const double fx = (x + 0.5) / scale - 0.5;
      const int32_t x0 = static_cast<int32_t>(std::floor(fx));
      const float tx = static_cast<float>(fx - x0);
      const float top = source_ink(x0, y0) * (1 - tx) + source_ink(x0 + 1, y0) * tx;
      const float bottom = source_ink(x0, y0 + 1) * (1 - tx) + source_ink(x0 + 1, y0 + 1) * tx;
      ink[static_cast<size_t>(y) * sw + x] = top * (1 - ty) + bottom * ty;
    }
  }
  // Scale 3 gives radius 2, a window of 5 pixels; the radius is at least 1, so even an unscaled
  // line is blurred.
  const int32_t radius = std::max(1, static_cast<int32_t>(std::lround(scale / 2)));
  std::vector<float> across(ink.size());
  for (int32_t y = 0; y < sh; ++y) {
    const float* row = ink.data() + static_cast<size_t>(y) * sw;
    for (int32_t x = 0; x < sw; ++x) {
      float sum = 0;
      for (int32_t k = std::max(0, x - radius); k <= std::min(sw - 1, x + radius); ++k) sum += row[k];
      // The divisor stays the full window where the image edge clips it, so the missing part
      // counts as paper: in a solid row with radius 2 the first pixel gets 3/5 of 255, or 153.
      across[static_cast<size_t>(y) * sw + x] = sum / static_cast<float>(2 * radius + 1);
    }
  }
  // Starting from white leaves the padding finished; the second blur pass writes only inside it.
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 255);
  for (int32_t y = 0; y < sh; ++y) {
    for (int32_t x = 0; x < sw; ++x) {
      float sum = 0;
      for (int32_t k = std::max(0, y - radius); k <= std::min(sh - 1, y + radius); ++k)
        sum += across[static_cast<size_t>(k) * sw + x];
      const float level = sum / static_cast<float>(2 * radius + 1);
      out.pixels[static_cast<size_t>(y + padding) * out.width + x + padding] =
          static_cast<uint8_t>(255.0f - std::clamp(level, 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace norvix::text
