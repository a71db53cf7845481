#pragma once
// The LZW coders of one picture of the GIF container: the encoder takes the pixels of a
// SubpictureImage into data sub-blocks of the export file, the decoder fills a SubpictureImage
// from the data sub-blocks of a container.

#include <cstdint>

#include "source/gif/byte_stream.h"
#include "source/gif/lzw.h"
#include "platform/file.h"
#include "source/common/multi_file_stream.h"
#include "source/common/subpicture_source.h"

namespace norvix {

// The container's pictures use pixel values 0..3.
constexpr int kGifMinCodeSize = 2;
// Subpicture pixel values; anything larger from a foreign file is shown as transparent.
constexpr int kHighestPixelValue = 3;

class GifPictureEncoder final : public LzwEncoder {
 public:
  // Writes to `file` at its position.
  GifPictureEncoder(platform::File& file, const SubpictureImage& image);

  // The picture's codes in data sub-blocks, ended by the block terminator; true when all of it
  // reached the file. Called once.
  bool encode();

 protected:
  int next_pixel() override;
  int next_pixels(int16_t* out, int max) override;
  void write_code(int code, int width) override;
  void flush_codes() override;

 private:
  GifBlockWriter writer_;
  const SubpictureImage& image_;
  int32_t pixel_index_ = 0;
  int32_t pixel_count_;
};

class GifPictureDecoder final : public LzwDecoder {
 public:
  // `source` is positioned at the first data sub-block; `image.pixels` already has room for
  // the picture. A code stream that holds more pixels than the picture stops at the first
  // pixel that does not fit, which is never written: see overflowed().
  GifPictureDecoder(MultiFileStream& source, SubpictureImage& image);

  // The code stream held more pixels than the picture's descriptor gives room for: the
  // picture is damaged and must not be shown.
  bool overflowed() const { return overflowed_; }

 protected:
  int read_code(int width) override;
  void put_pixel(int value) override;
  bool put_string(const int16_t* pixels, int count) override;

 private:
  GifBlockReader reader_;
  SubpictureImage& image_;
  int32_t pixel_index_ = 0;
  int32_t pixel_count_;
  bool overflowed_ = false;
};

}  // namespace norvix
