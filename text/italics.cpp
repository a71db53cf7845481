#include "text/italics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace norvix::text {
namespace {

// The shears tried, in steps: upright faces lean a little either way, italic ones 0.15 to 0.35.
constexpr double kLeastShear = -0.3;
constexpr double kMostShear = 0.45;
constexpr double kShearStep = 0.025;
constexpr double kItalicShear = 0.1;
constexpr double kItalicGain = 1.05;
// Between this and kItalicGain, a word leaning like italics tells too little on its own.
constexpr double kUprightGain = 1.0;
constexpr double kItalicProbe = 0.2;

double sharpness(const std::vector<float>& ink, int32_t width, int32_t height, double shear,
                 std::vector<double>& columns) {
  // Each row moves right by `shear` for each row below the box's middle, so that a stroke
  // leaning right by `shear` stands upright.
  const double reach = std::abs(shear) * height;
  const int32_t offset = static_cast<int32_t>(std::ceil(reach / 2)) + 1;
  columns.assign(static_cast<size_t>(width + 2 * offset + 2), 0.0);
  const double middle = (height - 1) / 2.0;
  for (int32_t y = 0; y < height; ++y) {
    const double shift = shear * (y - middle) + offset;
    const int32_t whole = static_cast<int32_t>(std::floor(shift));
    const double part = shift - whole;
    const float* row = ink.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] == 0) continue;
      const size_t at = static_cast<size_t>(x + whole);
      columns[at] += row[x] * (1 - part);
      columns[at + 1] += row[x] * part;
    }
  }
  double sum = 0;
  for (const double c : columns) sum += c * c;
  return sum;
}

}  // namespace

Slant measure_slant(const GreyImage& line, const Box& box) {
  Slant slant;
  const int32_t left = std::clamp(box.left, 0, line.width);
  const int32_t right = std::clamp(box.right, 0, line.width);
  const int32_t top = std::clamp(box.top, 0, line.height);
  const int32_t bottom = std::clamp(box.bottom, 0, line.height);
  const int32_t width = right - left;
  const int32_t height = bottom - top;
  if (width <= 1 || height <= 0) return slant;
  // The strokes' left and right edges: where the ink changes along a row.
  std::vector<float> edges(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x + 1 < width; ++x) {
      const float v =
          std::abs(static_cast<float>(line.at(left + x + 1, top + y)) - line.at(left + x, top + y)) / 255.0f;
      edges[static_cast<size_t>(y) * width + x] = v;
      slant.edges += v;
    }
  }
  if (slant.edges <= 0) return slant;
  std::vector<double> columns;
  double best = 0;
  for (double shear = kLeastShear; shear <= kMostShear + 1e-9; shear += kShearStep) {
    const double s = sharpness(edges, width, height, shear, columns);
    if (s > best) {
      best = s;
      slant.shear = shear;
    }
  }
  // Leaning the other way as far: upright strokes and the two diagonals of a W or an A blur
  // alike both ways, italic strokes only blur the other way.
  const double mirrored = sharpness(edges, width, height, -kItalicProbe, columns);
  const double probed = sharpness(edges, width, height, kItalicProbe, columns);
  slant.gain = mirrored > 0 ? probed / mirrored : 1;
  return slant;
}

Face face_of(const Slant& slant) {
  if (slant.shear < kItalicShear || slant.gain < kUprightGain) return Face::kUpright;
  return slant.gain >= kItalicGain ? Face::kItalic : Face::kUnsure;
}

}  // namespace norvix::text
