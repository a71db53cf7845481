/*
 * Makes repeatable pixel data and GIF containers for tests, and splits such containers back into
 * blocks. Pixels come from a seeded generator, so equal arguments give equal pictures. The builder
 * methods append to one shared byte vector and return the builder, so the order of calls is the
 * order in the file, and nothing checks that it forms a valid GIF. The walker parses bytes by
 * itself, sharing no code with the builder, and keeps image data LZW-compressed.
 */
#include "tests/support/gif_fixtures.h"

namespace norvix::testing {
namespace {
// Linear congruential step modulo 2^32. The low bits of such a generator repeat after short
// periods, so the low 8 are dropped; the 24 bits left also fit a non-negative int, which the casts
// in text_pixels rely on.
uint32_t next_random(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}
}  // namespace

std::vector<uint8_t> noise_pixels(size_t count, uint32_t seed) {
  std::vector<uint8_t> pixels(count);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(next_random(&seed) & 3);
  return pixels;
}

std::vector<uint8_t> text_pixels(int width, int height, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  auto at = [&](int x, int y) -> uint8_t& {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  };
  // Glyph-like strokes: vertical and horizontal bars of random length on a text line.
  const int line_top = height / 5;
  const int line_bottom = height - height / 5;
  // The narrowest glyph is 6 pixels, so the loop stops when not even that fits; wider ones are
  // clipped at the right edge by the inner loop.
  for (int x = 4; x + 6 < width;) {
    int glyph = 6 + static_cast<int>(next_random(&seed) % 10);
    int kind = static_cast<int>(next_random(&seed) % 4);
    for (int y = line_top; y < line_bottom; ++y) {
      for (int dx = 0; dx < glyph && x + dx < width; ++dx) {
        bool stem = dx < 3 || (kind == 1 && dx >= glyph - 3);
        // Two bars, 3 rows thick, at the top and near the middle: height 40 gives rows 8 to 31, a
        // period of 24 / 2 + 1 = 13, and bars from rows 8 and 21. The + 1 keeps the divisor above
        // zero for tiny heights.
        bool bar = (kind >= 2 && (y - line_top) % ((line_bottom - line_top) / 2 + 1) < 3);
        if (stem || bar) at(x + dx, y) = 1;
      }
    }
    x += glyph + 3 + static_cast<int>(next_random(&seed) % 8);
  }
  // Outline (2) around strokes, and anti-aliasing (3) on some outline pixels.
  std::vector<uint8_t> body = pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (body[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          int nx = x + dx, ny = y + dy;
          near = nx >= 0 && ny >= 0 && nx < width && ny < height &&
                 body[static_cast<size_t>(ny) * static_cast<size_t>(width) + static_cast<size_t>(nx)] == 1;
        }
      }
      // A random number is drawn only for outline pixels, so changing the strokes also shifts
      // which later pixels become 3.
      if (near) at(x, y) = (next_random(&seed) % 5 == 0) ? 3 : 2;
    }
  }
  return pixels;
}

TestPicture make_picture(int left, int top, int width, int height, std::array<uint8_t, 4> colors, int32_t duration_ms,
                         std::vector<uint8_t> pixels) {
  TestPicture p;
  p.left = left;
  p.top = top;
  p.width = width;
  p.height = height;
  p.colors = colors;
  p.duration_ms = duration_ms;
  // The noise seed comes from position and width: left 10, top 20, width 30 gives 310 + 140 + 30 =
  // 480. Height only changes how many pixels are drawn.
  p.pixels = pixels.empty() ? noise_pixels(static_cast<size_t>(width) * static_cast<size_t>(height),
                                           static_cast<uint32_t>(left * 31 + top * 7 + width))
                            : std::move(pixels);
  return p;
}

// First letter in the high byte: "en" becomes 0x656E, which le16 then stores as 6E 65. The uint8_t
// casts stop a negative char from spreading its sign bits.
uint16_t language(const char* letters) {
  return static_cast<uint16_t>((static_cast<uint8_t>(letters[0]) << 8) | static_cast<uint8_t>(letters[1]));
}

// Each value is cut to its low 8 bits; the colour ramp in header depends on this when 3 * i passes
// 255.
ContainerBuilder& ContainerBuilder::bytes(std::initializer_list<int> values) {
  for (int v : values) data.push_back(static_cast<uint8_t>(v));
  return *this;
}

ContainerBuilder& ContainerBuilder::raw(const std::vector<uint8_t>& values) {
  data.insert(data.end(), values.begin(), values.end());
  return *this;
}

ContainerBuilder& ContainerBuilder::le16(int value) { return bytes({value & 0xFF, (value >> 8) & 0xFF}); }

ContainerBuilder& ContainerBuilder::header(int width, int height, uint8_t packed) {
  bytes({'G', 'I', 'F', '8', '9', 'a'});
  le16(width).le16(height);
  bytes({packed, 1, 0});  // packed fields, background index, aspect ratio
  // The low three bits hold the table size: 0xB3 gives 1 << 4 = 16 entries, 48 bytes. Without bit
  // 0x80 no table is written.
  int entries = 1 << ((packed & 7) + 1);
  if (packed & 0x80) {
    for (int i = 0; i < entries; ++i) bytes({i, 2 * i, 3 * i});
  }
  return *this;
}

// Stores the float's bit pattern low byte first, whatever the host's byte order: 25.0f is
// 0x41C80000, written as 00 00 C8 41.
ContainerBuilder& ContainerBuilder::frame_rate(float fps) {
  uint32_t bits = 0;
  std::memcpy(&bits, &fps, 4);
  bytes({0x21, 0xFE, 4});
  bytes({static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF), static_cast<int>((bits >> 16) & 0xFF),
         static_cast<int>(bits >> 24)});
  return bytes({0});
}

ContainerBuilder& ContainerBuilder::language_comment(uint16_t code) {
  return bytes({0x21, 0xFE, 2}).le16(code).bytes({0});
}

// Reads exactly eight chars without looking for a terminator, so the caller must supply at least
// that many.
ContainerBuilder& ContainerBuilder::time_comment(const char* eight_chars) {
  bytes({0x21, 0xFE, 8});
  for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(eight_chars[i]));
  return bytes({0});
}

ContainerBuilder& ContainerBuilder::color_comment(std::array<uint8_t, 4> colors) {
  return bytes({0x21, 0xFE, 5, 0, colors[0], colors[1], colors[2], colors[3], 0});
}

// The final two zeros differ in role: the first is the transparent colour index, the second ends
// the block.
ContainerBuilder& ContainerBuilder::graphic_control(int delay) {
  return bytes({0x21, 0xF9, 4, 0x09}).le16(delay).bytes({0, 0});
}

ContainerBuilder& ContainerBuilder::image(int left, int top, int width, int height, int min_code_size) {
  bytes({0x2C});
  le16(left).le16(top).le16(width).le16(height);
  // Flags a local table of size field 1, so 1 << 2 = 4 entries; it must agree with the loop below.
  bytes({0x81});
  for (int i = 0; i < 4; ++i) bytes({0x40 + i, 0x50 + i, 0x60 + i});  // local colours
  return bytes({min_code_size});
}

// 600 bytes become blocks of 255, 255 and 90. Empty input writes just the terminator, and passing
// false leaves the chain open, as in a truncated file.
ContainerBuilder& ContainerBuilder::sub_blocks(const std::vector<uint8_t>& bytes_in, bool terminator) {
  for (size_t i = 0; i < bytes_in.size(); i += 255) {
    size_t n = std::min<size_t>(255, bytes_in.size() - i);
    data.push_back(static_cast<uint8_t>(n));
    data.insert(data.end(), bytes_in.begin() + static_cast<std::ptrdiff_t>(i),
                bytes_in.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  if (terminator) data.push_back(0);
  return *this;
}

// The image header and lzw_bytes both use their default minimum code size of 2; the two must stay
// equal for the data to decode.
ContainerBuilder& ContainerBuilder::picture(const char* time, std::array<uint8_t, 4> colors, int delay, int left,
                                            int top, int width, int height, const std::vector<uint8_t>& pixels) {
  time_comment(time).color_comment(colors).graphic_control(delay).image(left, top, width, height);
  return sub_blocks(lzw_bytes(pixels));
}

// Pixels are widened to int because the encoder's next_pixel signals the end with -1.
std::vector<uint8_t> lzw_bytes(const std::vector<uint8_t>& pixels, int min_code_size) {
  VectorLzwEncoder encoder(std::vector<int>(pixels.begin(), pixels.end()));
  encoder.compress(min_code_size);
  return encoder.bytes();
}

std::vector<GifBlock> walk_blocks(const std::vector<uint8_t>& file) {
  std::vector<GifBlock> blocks;
  if (file.size() < 13) return blocks;
  // Skips the 6-byte signature and 7-byte screen descriptor, then the global table if flagged:
  // 0xB3 adds 48, so blocks start at 61. The signature itself is not checked.
  size_t at = 13;
  if (file[10] & 0x80) at += 3u * (1u << ((file[10] & 7) + 1));
  // Moves `at` past a sub-block chain. True means the zero terminator was reached; false means the
  // data ran out first, and the callers then drop the unfinished block.
  auto chain = [&](std::vector<uint8_t>* joined, std::vector<uint8_t>* first) {
    bool is_first = true;
    while (at < file.size()) {
      size_t n = file[at++];
      if (n == 0) return true;
      if (at + n > file.size()) return false;
      if (joined)
        joined->insert(joined->end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + n));
      if (first && is_first)
        first->assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                      file.begin() + static_cast<std::ptrdiff_t>(at + n));
      is_first = false;
      at += n;
    }
    return false;
  };
  while (at < file.size()) {
    uint8_t c = file[at++];
    if (c == 0x3B) {
      GifBlock trailer;
      trailer.kind = GifBlock::kTrailer;
      blocks.push_back(trailer);
      break;
    }
    // On damage the loop ends with the blocks gathered so far, so a missing trailer at the end of
    // the list tells the caller the walk was cut short.
    if (c == 0x21 && at < file.size()) {
      GifBlock block;
      block.kind = GifBlock::kExtension;
      block.label = file[at++];
      if (!chain(nullptr, &block.data)) break;
      blocks.push_back(block);
    } else if (c == 0x2C && at + 9 <= file.size()) {
      GifBlock block;
      block.kind = GifBlock::kImage;
      block.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 9));
      uint8_t packed = file[at + 8];
      at += 9;
      if (packed & 0x80) at += 3u * (1u << ((packed & 7) + 1));
      // A truncated local table can push `at` past the end, so this must come before the code size
      // is read.
      if (at >= file.size()) break;
      block.min_code_size = file[at++];
      if (!chain(&block.lzw, nullptr)) break;
      blocks.push_back(block);
    } else {
      break;
    }
  }
  return blocks;
}

}  // namespace norvix::testing
