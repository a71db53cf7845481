#include "text/music_note.h"

#include <algorithm>
#include <vector>

namespace norvix::text {
namespace {

constexpr uint8_t kInk = 128;
// The note stands at least this share of the line's height.
constexpr double kNoteHeight = 0.5;
constexpr int32_t kLeastNoteRows = 4;
// Its head is this much wider than its stem, about half as wide as the whole glyph (the flag
// reaches out beside it), and this share of the glyph's rows are that wide.
constexpr double kHeadToStem = 2.5;
constexpr double kLeastHeadShare = 0.4;
constexpr double kMostHeadShare = 0.72;
constexpr double kSolidRows = 0.15;
constexpr double kHeadRowWidth = 0.6;
// The glyph's lowest rows hold the head; its stem is measured between these shares of its rows.
constexpr double kFootShare = 0.4;
constexpr double kStemFrom = 0.3;
constexpr double kStemTo = 0.6;
// Below the flag and above the head, the rows cross the stem alone.
constexpr double kCrossFrom = 0.45;
constexpr double kCrossTo = 0.65;

bool inked(const InkPicture& picture, int32_t x, int32_t y) { return picture.at(x, y) >= kInk; }

// The piece of ink that holds (x, y), found by 8-neighbour flood within `line`; its pixels are
// marked in `seen`.
InkPiece flood(const InkPicture& picture, const LineBox& line, int32_t x0, int32_t y0, std::vector<uint8_t>& seen) {
  const int32_t w = line.width();
  InkPiece piece;
  piece.box = LineBox{x0, y0, x0 + 1, y0 + 1};
  std::vector<std::pair<int32_t, int32_t>> stack{{x0, y0}};
  seen[static_cast<size_t>(y0 - line.top) * w + (x0 - line.left)] = 1;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    ++piece.pixels;
    piece.box.left = std::min(piece.box.left, x);
    piece.box.right = std::max(piece.box.right, x + 1);
    piece.box.top = std::min(piece.box.top, y);
    piece.box.bottom = std::max(piece.box.bottom, y + 1);
    for (int32_t dy = -1; dy <= 1; ++dy) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t nx = x + dx;
        const int32_t ny = y + dy;
        if (nx < line.left || ny < line.top || nx >= line.right || ny >= line.bottom) continue;
        uint8_t& mark = seen[static_cast<size_t>(ny - line.top) * w + (nx - line.left)];
        if (mark != 0 || !inked(picture, nx, ny)) continue;
        mark = 1;
        stack.emplace_back(nx, ny);
      }
    }
  }
  return piece;
}

}  // namespace

EndPieces end_pieces(const InkPicture& picture, const LineBox& line) {
  EndPieces ends;
  if (line.width() <= 0 || line.height() <= 0) return ends;
  std::vector<uint8_t> seen(static_cast<size_t>(line.width()) * static_cast<size_t>(line.height()), 0);
  // The first piece met column by column from the left, and from the right.
  for (int pass = 0; pass < 2; ++pass) {
    InkPiece* target = pass == 0 ? &ends.first : &ends.last;
    bool done = false;
    for (int32_t i = 0; i < line.width() && !done; ++i) {
      const int32_t x = pass == 0 ? line.left + i : line.right - 1 - i;
      for (int32_t y = line.top; y < line.bottom; ++y) {
        if (!inked(picture, x, y)) continue;
        std::fill(seen.begin(), seen.end(), 0);
        *target = flood(picture, line, x, y, seen);
        done = true;
        break;
      }
    }
    ends.found = done;
  }
  return ends;
}

bool looks_like_note(const InkPicture& picture, const InkPiece& piece, int32_t line_height) {
  const LineBox& b = piece.box;
  if (b.height() < kNoteHeight * line_height || b.height() < kLeastNoteRows) return false;
  // The longest run of ink in each row.
  std::vector<int32_t> runs(static_cast<size_t>(b.height()), 0);
  for (int32_t y = b.top; y < b.bottom; ++y) {
    int32_t run = 0;
    int32_t longest = 0;
    for (int32_t x = b.left; x < b.right; ++x) {
      run = inked(picture, x, y) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    runs[static_cast<size_t>(y - b.top)] = longest;
  }
  auto row = [&](double share) { return runs.begin() + static_cast<std::ptrdiff_t>(b.height() * share); };
  const auto foot = row(1 - kFootShare);
  const int32_t head = *std::max_element(foot, runs.end());
  // One stem: most of the middle rows cross ink once (u, o, n, a cross it twice).
  size_t single = 0;
  const int32_t cross_from = b.top + static_cast<int32_t>(b.height() * kCrossFrom);
  const int32_t cross_to = b.top + static_cast<int32_t>(b.height() * kCrossTo);
  for (int32_t y = cross_from; y < cross_to; ++y) {
    int crossings = 0;
    for (int32_t x = b.left; x < b.right; ++x) {
      if (inked(picture, x, y) && (x == b.left || !inked(picture, x - 1, y))) ++crossings;
    }
    single += crossings == 1 ? 1 : 0;
  }
  // The stem: the middle run of the middle rows.
  std::vector<int32_t> middle(row(kStemFrom), row(kStemTo));
  if (middle.empty()) return false;
  std::nth_element(middle.begin(), middle.begin() + static_cast<std::ptrdiff_t>(middle.size() / 2), middle.end());
  const int32_t stem = std::max(1, middle[middle.size() / 2]);
  const auto solid = std::count_if(foot, runs.end(), [&](int32_t run) { return run >= kHeadRowWidth * head; });
  const double share = static_cast<double>(head) / b.width();
  return 2 * single > static_cast<size_t>(cross_to - cross_from) && head >= kHeadToStem * stem &&
         static_cast<double>(solid) >= kSolidRows * b.height() && share >= kLeastHeadShare && share <= kMostHeadShare;
}

}  // namespace norvix::text
