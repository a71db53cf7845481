// The overlay of a typical subtitle on a PAL frame against a copy of that frame: drawing
// must cost well under a frame copy (goal: less than a quarter; mixing by contrast: about a
// third), since a host copies every frame at least once anyway. scripts/bench.sh prints the
// ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/filter_instance.h"
#include "host/host_records.h"
#include "host/overlay.h"
#include "source/dvd/dvd_title_source.h"

namespace norvix {
namespace {
constexpr int32_t kFrameWidth = 720;
constexpr int32_t kFrameHeight = 576;
// Two lines of text near the bottom, as DVD subtitles usually are.
constexpr int32_t kPictureLeft = 90;
constexpr int32_t kPictureTop = 470;
constexpr int32_t kPictureWidth = 540;
constexpr int32_t kPictureHeight = 72;
constexpr int32_t kLineHeight = 36;

// Glyph-like rows: transparent background, outlined strokes of fill colour. About a third of
// the pixels are painted, as in text.
void fill_text_picture(SubpictureImage& image) {
  image.left = kPictureLeft;
  image.top = kPictureTop;
  image.right = kPictureLeft + kPictureWidth;
  image.bottom = kPictureTop + kPictureHeight;
  image.colors = {0x00, 0xF1, 0xF2, 0xF3};  // background transparent; fill, outline, emphasis
  image.duration_ms = 2000;
  image.pixels.assign(static_cast<size_t>(kPictureWidth) * kPictureHeight, 0);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < kPictureHeight; ++y) {
    const int32_t in_line = y % kLineHeight;
    if (in_line < 6 || in_line > 30) continue;  // space between the lines
    for (int32_t x = 0; x < kPictureWidth;) {
      seed = seed * 1103515245u + 12345u;
      const int32_t gap = 2 + static_cast<int32_t>((seed >> 16) % 6);
      const int32_t stroke = 2 + static_cast<int32_t>((seed >> 24) % 4);
      x += gap;
      for (int32_t i = 0; i < stroke + 2 && x + i < kPictureWidth; ++i) {
        const bool edge = i == 0 || i == stroke + 1;
        image.pixels[static_cast<size_t>(y) * kPictureWidth + x + i] = edge ? 2 : 1;
      }
      x += stroke + 2;
    }
  }
}

std::array<uint32_t, 16> test_palette() {
  std::array<uint32_t, 16> palette{};
  for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = 0x00101010u * i;
  return palette;
}

FrameBitmap bottom_up_frame(std::vector<uint32_t>& pixels) {
  FrameBitmap frame{};
  frame.data = pixels.data();
  frame.width = kFrameWidth;
  frame.height = kFrameHeight;
  frame.pitch = kFrameWidth * static_cast<int32_t>(sizeof(uint32_t));
  return frame;
}

void BM_FrameCopy(benchmark::State& state) {
  std::vector<uint32_t> source(static_cast<size_t>(kFrameWidth) * kFrameHeight, 0x00336699u);
  std::vector<uint32_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_FrameCopy);

// Draws the text picture with the given colour bytes (contrast << 4 | palette index).
void draw_text(benchmark::State& state, std::array<uint8_t, 4> colors, bool blend) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kFrameWidth) * kFrameHeight, 0x00336699u);
  FrameBitmap frame = bottom_up_frame(pixels);
  SubpictureImage picture;
  fill_text_picture(picture);
  picture.colors = colors;
  const std::array<uint32_t, 16> palette = test_palette();
  for (auto _ : state) {
    draw_subpicture(frame, picture.left, picture.top, picture.right, picture.bottom, picture, palette, nullptr, 0,
                    blend);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}

void BM_DrawSubpicture(benchmark::State& state) { draw_text(state, {0x00, 0xF1, 0xF2, 0xF3}, false); }
BENCHMARK(BM_DrawSubpicture);

// Mixed by contrast: opaque strokes with half-transparent outlines (anti-aliased text), the
// outline being about half of the painted pixels.
void BM_DrawSubpictureBlended(benchmark::State& state) { draw_text(state, {0x00, 0xF1, 0x82, 0x43}, true); }
BENCHMARK(BM_DrawSubpictureBlended);

// The worst case: a half-transparent box behind the text, so that every pixel is mixed.
void BM_DrawSubpictureBlendedBox(benchmark::State& state) { draw_text(state, {0x74, 0xF1, 0x82, 0x43}, true); }
BENCHMARK(BM_DrawSubpictureBlendedBox);

// The whole run callback for a frame within a subtitle that is already decoded: the lookup,
// the duration test, the corner arithmetic and the drawing.
void BM_RunCallback(benchmark::State& state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kFrameWidth) * kFrameHeight, 0x00336699u);
  FrameBitmap frame = bottom_up_frame(pixels);
  auto* source = new DvdTitleSource(0, nullptr);
  source->video_width = kFrameWidth;
  source->video_height = kFrameHeight;
  source->palette = test_palette();
  source->entries[0] = {{0, 1000}, {0, 5000}, {0, 9000}};
  fill_text_picture(source->image);
  source->image.decoded_entry = 1;

  alignas(std::max_align_t) unsigned char area[sizeof(FilterInstance) + kInstanceSize] = {};
  auto* instance = reinterpret_cast<FilterInstance*>(area);
  instance->source = source;
  FrameState frame_state{};
  frame_state.source_frame_ms = 6000;
  ActivationRecord activation{};
  activation.instance = instance;
  activation.frame = &frame;
  activation.state = &frame_state;
  for (auto _ : state) {
    filter_run(&activation, nullptr);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  instance->replace_source(nullptr);
}
BENCHMARK(BM_RunCallback);
}  // namespace
}  // namespace norvix

BENCHMARK_MAIN();
