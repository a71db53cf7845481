#pragma once
// Shared by the GIF tests: the LZW coders over memory, a source whose pictures are made up
// in the test, and a builder of containers byte by byte.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "source/gif/byte_stream.h"
#include "source/gif/lzw.h"
#include "source/common/subpicture_source.h"

namespace norvix::testing {

// BitReader over bytes in memory.
class MemoryBitReader : public BitReader {
 public:
  explicit MemoryBitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int get_byte() override { return next_ < bytes_.size() ? bytes_[next_++] : -1; }

 private:
  std::vector<uint8_t> bytes_;
  size_t next_ = 0;
};

// BitWriter into memory.
class MemoryBitWriter : public BitWriter {
 public:
  void put_byte(int c) override { bytes.push_back(static_cast<uint8_t>(c)); }
  std::vector<uint8_t> bytes;
};

struct Code {
  int code;
  int width;
  bool operator==(const Code& o) const { return code == o.code && width == o.width; }
};

// Compresses a list of pixels into memory and records every code with its width.
class VectorLzwEncoder : public LzwEncoder {
 public:
  explicit VectorLzwEncoder(std::vector<int> pixels) : pixels_(std::move(pixels)) {}
  std::vector<uint8_t> bytes() const { return writer_.bytes; }
  std::vector<Code> codes;

 protected:
  int next_pixel() override { return next_ < pixels_.size() ? pixels_[next_++] : -1; }
  void write_code(int code, int width) override {
    codes.push_back({code, width});
    writer_.write_bits(code, width);
  }
  void flush_codes() override { writer_.flush(); }

 private:
  std::vector<int> pixels_;
  size_t next_ = 0;
  MemoryBitWriter writer_;
};

// Decodes packed codes from memory into at most `capacity` pixels.
class VectorLzwDecoder : public LzwDecoder {
 public:
  VectorLzwDecoder(std::vector<uint8_t> bytes, size_t capacity) : reader_(std::move(bytes)), capacity_(capacity) {}
  std::vector<int> pixels;
  int codes_read = 0;

 protected:
  int read_code(int width) override {
    ++codes_read;
    return reader_.read_bits(width);
  }
  void put_pixel(int value) override {
    if (pixels.size() < capacity_) pixels.push_back(value);
  }
  bool put_string(const int16_t* run, int count) override {
    LzwDecoder::put_string(run, count);
    return pixels.size() < capacity_;
  }

 private:
  MemoryBitReader reader_;
  size_t capacity_;
};

// Packs codes of given widths, least significant bit first.
inline std::vector<uint8_t> pack_codes(const std::vector<Code>& codes) {
  MemoryBitWriter writer;
  for (const Code& c : codes) writer.write_bits(c.code, c.width);
  writer.flush();
  return writer.bytes;
}

// A picture as the test source hands it out.
struct TestPicture {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::array<uint8_t, 4> colors{};
  int32_t duration_ms = 0;
  std::vector<uint8_t> pixels;
  int32_t start_delay_ms = 0;
  bool forced = false;
};

// Pixels 0..3 that compress badly: enough of them fill the string table.
std::vector<uint8_t> noise_pixels(size_t count, uint32_t seed);
// Subtitle-like pixels: mostly background 0, strokes of 1 outlined by 2, some 3.
std::vector<uint8_t> text_pixels(int width, int height, uint32_t seed);

// A source whose pictures are made by the test; decode fails where asked.
class PictureSource : public SubpictureSource, public MultiFileStream {
 public:
  PictureSource() : SubpictureSource(0, nullptr) {
    video_width = 720;
    video_height = 576;
    frame_rate = 25.0f;
    for (int i = 0; i < kPaletteSize; ++i)
      palette[static_cast<size_t>(i)] = 0x00102030u * static_cast<uint32_t>(i) + 0x000A0B0Cu;
  }
  // Appends a picture to stream k, starting at `start_ms`.
  void add(int k, int64_t start_ms, TestPicture picture) {
    entries[static_cast<size_t>(k)].push_back(SubpictureEntry{0, start_ms});
    pictures[k].push_back(std::move(picture));
  }
  Status decode(int n) override {
    ++decode_calls;
    const std::vector<TestPicture>& list = pictures[selected_substream()];
    if (n < 0 || static_cast<size_t>(n) >= list.size() || failing.count({selected_substream(), n}) != 0)
      return make_error("no picture for entry " + std::to_string(n));
    if (n == image.decoded_entry) return success();
    const TestPicture& p = list[static_cast<size_t>(n)];
    image.left = p.left;
    image.top = p.top;
    image.right = p.left + p.width;
    image.bottom = p.top + p.height;
    image.colors = p.colors;
    image.duration_ms = p.duration_ms;
    image.start_delay_ms = p.start_delay_ms;
    image.forced = p.forced;
    image.pixels = p.pixels;
    image.decoded_entry = n;
    return success();
  }
  Result<std::vector<uint8_t>> read_unit(int n) override { return make_error("a test picture has no unit"); }
  const Palette& unit_palette(int n) const override { return palette; }
  const std::vector<FileEntry>& files() const override { return MultiFileStream::files(); }
  SubpictureSource* clone() const override {
    return copy_or_null([this] { return new PictureSource(*this); });
  }

  Palette palette{};
  std::map<int, std::vector<TestPicture>> pictures;
  std::map<std::pair<int, int>, bool> failing;
  int decode_calls = 0;
};

// A picture of w x h with the given pixels (or noise when none are given).
TestPicture make_picture(int left, int top, int width, int height, std::array<uint8_t, 4> colors, int32_t duration_ms,
                         std::vector<uint8_t> pixels = {});

uint16_t language(const char* letters);

// Container bytes, block by block, for hand-made and damaged files.
class ContainerBuilder {
 public:
  ContainerBuilder& bytes(std::initializer_list<int> values);
  ContainerBuilder& raw(const std::vector<uint8_t>& values);
  ContainerBuilder& le16(int value);
  // "GIF89a", the screen, a 16-colour global table (entry i = (i, 2i, 3i)).
  ContainerBuilder& header(int width = 720, int height = 576, uint8_t packed = 0xB3);
  ContainerBuilder& frame_rate(float fps);
  ContainerBuilder& language_comment(uint16_t code);
  ContainerBuilder& time_comment(const char* eight_chars);
  ContainerBuilder& color_comment(std::array<uint8_t, 4> colors);
  ContainerBuilder& graphic_control(int delay);
  // Image descriptor with a local table of 4 colours and the minimum code size; the data
  // sub-blocks follow separately.
  ContainerBuilder& image(int left, int top, int width, int height, int min_code_size = 2);
  // `data` framed into sub-blocks of up to 255 bytes, with the terminator.
  ContainerBuilder& sub_blocks(const std::vector<uint8_t>& data, bool terminator = true);
  // A whole picture record: time, colours, control, image, LZW data of `pixels`.
  ContainerBuilder& picture(const char* time, std::array<uint8_t, 4> colors, int delay, int left, int top, int width,
                            int height, const std::vector<uint8_t>& pixels);
  ContainerBuilder& trailer() { return bytes({0x3B}); }
  size_t size() const { return data.size(); }
  std::vector<uint8_t> data;
};

// One block of a container as an independent walker sees it: an extension (label and its
// first sub-block), an image (descriptor and LZW data, unframed), or the trailer.
struct GifBlock {
  enum Kind { kExtension, kImage, kTrailer } kind = kExtension;
  int label = 0;              // extensions
  std::vector<uint8_t> data;  // the first sub-block of an extension; the descriptor of an image
  std::vector<uint8_t> lzw;   // images: the data sub-blocks joined
  int min_code_size = 0;
};
// The blocks after the header and the global table; stops at the trailer or at damage.
std::vector<GifBlock> walk_blocks(const std::vector<uint8_t>& file);

// The LZW data of pixels 0..3 with minimum code size 2, as the writer makes it.
std::vector<uint8_t> lzw_bytes(const std::vector<uint8_t>& pixels, int min_code_size = 2);

}  // namespace norvix::testing
