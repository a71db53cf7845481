#include "text/italics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace norvix::text {
namespace {

// The shears tried, in steps: upright faces lean a little either way, italic ones 0.15 to 0.35.
constexpr double kLeastShear = -0.3;
constexpr double kShearStep = 0.025;
constexpr int kShearSteps = 30;  // from -0.3 to 0.45
constexpr double kItalicShear = 0.1;
constexpr double kItalicGain = 1.05;
// Below kUprightGain the strokes stand no sharper leaning right than left: upright. Above it,
// a word that is not clearly italic, or that leans right by kLeaningGain while its strokes
// stand best upright, tells too little on its own.
constexpr double kUprightGain = 1.0;
constexpr double kLeaningGain = 1.03;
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

namespace {

constexpr int kShears = kShearSteps + 1;
double shear_at(int k) { return kLeastShear + k * kShearStep; }
int step_of(double shear) { return static_cast<int>(std::lround((shear - kLeastShear) / kShearStep)); }

// Adds the sharpness of the strokes' edges within `box` at each shear, as a share of their
// sharpness upright, to `curve`; false for a box without edges.
bool add_curve(const GreyImage& line, const Box& box, const std::vector<Box>& ignored, std::vector<double>& curve,
               double* edge_sum) {
  const int32_t left = std::clamp(box.left, 0, line.width);
  const int32_t right = std::clamp(box.right, 0, line.width);
  const int32_t top = std::clamp(box.top, 0, line.height);
  const int32_t bottom = std::clamp(box.bottom, 0, line.height);
  const int32_t width = right - left;
  const int32_t height = bottom - top;
  if (width <= 1 || height <= 0) return false;
  // The strokes' left and right edges: where the ink changes along a row.
  std::vector<float> edges(static_cast<size_t>(width) * static_cast<size_t>(height));
  double sum = 0;
  std::vector<bool> counted(static_cast<size_t>(width), true);
  for (const Box& skip : ignored) {
    for (int32_t x = std::max(skip.left, left); x < std::min(skip.right, right); ++x) counted[x - left] = false;
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x + 1 < width; ++x) {
      if (!counted[x]) continue;
      const float v =
          std::abs(static_cast<float>(line.at(left + x + 1, top + y)) - line.at(left + x, top + y)) / 255.0f;
      edges[static_cast<size_t>(y) * width + x] = v;
      sum += v;
    }
  }
  if (sum <= 0) return false;
  *edge_sum += sum;
  std::vector<double> columns;
  const double upright = sharpness(edges, width, height, 0.0, columns);
  for (int k = 0; k < kShears; ++k)
    curve[static_cast<size_t>(k)] += sharpness(edges, width, height, shear_at(k), columns) / upright;
  return true;
}

}  // namespace

Slant measure_slant(const GreyImage& line, const Box& box, const std::vector<Box>& ignored) {
  Slant slant;
  std::vector<double> curve(static_cast<size_t>(kShears), 0.0);
  if (!add_curve(line, box, ignored, curve, &slant.edges)) return slant;
  double best = 0;
  for (int k = 0; k < kShears; ++k) {
    if (curve[static_cast<size_t>(k)] > best) {
      best = curve[static_cast<size_t>(k)];
      slant.shear = shear_at(k);
    }
  }
  // Leaning the other way as far: upright strokes and the two diagonals of an A blur alike
  // both ways, italic strokes only blur the other way.
  const double mirrored = curve[static_cast<size_t>(step_of(-kItalicProbe))];
  const double probed = curve[static_cast<size_t>(step_of(kItalicProbe))];
  slant.gain = mirrored > 0 ? probed / mirrored : 1;
  return slant;
}

Face face_of(const Slant& slant) {
  if (slant.gain < kUprightGain) return Face::kUpright;
  if (slant.shear >= kItalicShear) return slant.gain >= kItalicGain ? Face::kItalic : Face::kUnsure;
  // Sharpest nearly upright, yet clearly sharper leaning right than left: the diagonals of a W
  // or round letters outweigh what few straight strokes there are.
  return slant.gain >= kLeaningGain ? Face::kUnsure : Face::kUpright;
}

}  // namespace norvix::text
