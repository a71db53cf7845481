#pragma once
// Frames for the wine tests that run the real DLL: a background every drawn pixel changes, the
// frame that a subtitle unit must make of it, and the comparison of two frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace norvix::testing {

// The video of the sample title set.
constexpr int kVideoWidth = 720;
constexpr int kVideoHeight = 576;
// What expected_subtitles.py writes outside a unit's rectangle.
constexpr uint8_t kOutsideUnit = 255;

inline std::vector<uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t background_pixel(int x, int y) {
  return 0x00010000u * static_cast<uint32_t>(x & 0xFF) + 0x101u * static_cast<uint32_t>(y & 0x7F);
}

// 0x00RRGGBB pixels of the video size; rows stored bottom-up as the host stores them.
struct VideoFrame {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kVideoWidth) * kVideoHeight);
  uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(kVideoHeight - 1 - y) * kVideoWidth + x]; }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(kVideoHeight - 1 - y) * kVideoWidth + x]; }
};

inline VideoFrame background_frame() {
  VideoFrame frame;
  for (int y = 0; y < kVideoHeight; ++y) {
    for (int x = 0; x < kVideoWidth; ++x) frame.at(x, y) = background_pixel(x, y);
  }
  return frame;
}

// The background with a unit's pixel values (null: no unit) drawn moved by (dx, dy) in the
// custom colours, the transparent value left out.
inline VideoFrame expected_frame(const std::vector<uint8_t>* values, int dx, int dy,
                                 const std::array<uint32_t, 4>& colours, int transparent) {
  VideoFrame frame = background_frame();
  if (values == nullptr) return frame;
  for (int y = 0; y < kVideoHeight; ++y) {
    for (int x = 0; x < kVideoWidth; ++x) {
      const uint8_t v = (*values)[static_cast<size_t>(y) * kVideoWidth + x];
      if (v == kOutsideUnit || v == transparent) continue;
      const int fx = x + dx, fy = y + dy;
      if (fx < 0 || fy < 0 || fx >= kVideoWidth || fy >= kVideoHeight) continue;
      frame.at(fx, fy) = colours[v];
    }
  }
  return frame;
}

// Pixels that differ, and the first of them from the top left.
struct FrameDifference {
  int count = 0;
  int first_x = -1;
  int first_y = -1;
};

inline FrameDifference compare_frames(const VideoFrame& got, const VideoFrame& want) {
  FrameDifference d;
  for (int y = 0; y < kVideoHeight; ++y) {
    for (int x = 0; x < kVideoWidth; ++x) {
      if (got.at(x, y) == want.at(x, y)) continue;
      if (d.count++ == 0) {
        d.first_x = x;
        d.first_y = y;
      }
    }
  }
  return d;
}

}  // namespace norvix::testing
