/*
 * Ties the LZW coders to a picture's pixel array on one side and to GIF data sub-blocks on the
 * other. The overridden hooks hand over pixels or codes, and both directions advance a pixel index
 * bounded by a count fixed at construction. The pixel array must therefore keep its size while a
 * coder lives.
 */
#include "source/gif/gif_picture_coders.h"

#include <algorithm>

namespace norvix {
namespace {
// width x height, but never more than the buffer holds.
int32_t picture_pixel_count(const SubpictureImage& image) {
  // Negative sides count as 0, and the product needs 64 bits: 65535 x 65535 exceeds int32_t.
  int64_t w = std::max<int32_t>(image.width(), 0);
  int64_t h = std::max<int32_t>(image.height(), 0);
  return static_cast<int32_t>(std::min<int64_t>(w * h, static_cast<int64_t>(image.pixels.size())));
}

uint8_t overlay_pixel(int value) { return value >= 0 && value <= kHighestPixelValue ? static_cast<uint8_t>(value) : 0; }
}  // namespace

// ---- GifPictureEncoder

GifPictureEncoder::GifPictureEncoder(platform::File& file, const SubpictureImage& image)
    : writer_(file), image_(image), pixel_count_(picture_pixel_count(image)) {}

bool GifPictureEncoder::encode() {
  const bool compressed = compress(kGifMinCodeSize);
  // finish() stands first so that the terminator is written even after compress() failed; swapped,
  // && would skip it.
  return writer_.finish() && compressed;
}

int GifPictureEncoder::next_pixel() {
  if (pixel_index_ >= pixel_count_) return -1;
  return image_.pixels[static_cast<size_t>(pixel_index_++)];
}

int GifPictureEncoder::next_pixels(int16_t* out, int max) {
  // With 10 pixels left and a max of 256 this gives 10, then 0 once the picture is used up.
  const int32_t n = std::min<int32_t>(max, pixel_count_ - pixel_index_);
  const uint8_t* in = image_.pixels.data() + pixel_index_;
  for (int32_t i = 0; i < n; ++i) out[i] = in[i];
  pixel_index_ += n;
  return n;
}

void GifPictureEncoder::write_code(int code, int width) { writer_.write_bits(code, width); }

// Must run before finish(), since the last partial byte still belongs inside a sub-block.
void GifPictureEncoder::flush_codes() { writer_.flush(); }

// ---- GifPictureDecoder

GifPictureDecoder::GifPictureDecoder(MultiFileStream& source, SubpictureImage& image)
    : reader_(source), image_(image), pixel_count_(picture_pixel_count(image)) {}

int GifPictureDecoder::read_code(int width) { return reader_.read_bits(width); }

void GifPictureDecoder::put_pixel(int value) {
  if (pixel_index_ >= pixel_count_) {
    overflowed_ = true;
    return;
  }
  image_.pixels[static_cast<size_t>(pixel_index_++)] = overlay_pixel(value);
}

bool GifPictureDecoder::put_string(const int16_t* pixels, int count) {
  // A full picture still reads on to the end code: only a pixel beyond it is damage.
  if (count > pixel_count_ - pixel_index_) {
    // Nothing is written here, not even the part that fits: with 3 places left, a count of 5
    // changes no pixel.
    overflowed_ = true;
    return false;
  }
  uint8_t* out = image_.pixels.data() + pixel_index_;
  for (int32_t i = 0; i < count; ++i) out[i] = overlay_pixel(pixels[i]);
  pixel_index_ += count;
  return true;
}

}  // namespace norvix
