// SubpictureSource::save_gif: the subtitles of one or of all streams as a GIF container.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gif/gif_format.h"
#include "gif/gif_picture_coders.h"
#include "platform/file.h"
#include "source/subpicture_source.h"

namespace norvix {
namespace {

// One block of the container, built in memory and written in one go.
class Block {
 public:
  Block& u8(unsigned value) {
    if (size_ < sizeof(bytes_)) bytes_[size_++] = static_cast<uint8_t>(value);
    return *this;
  }
  Block& le16(unsigned value) { return u8(value & 0xFF).u8((value >> 8) & 0xFF); }
  Block& le32(uint32_t value) { return le16(value & 0xFFFF).le16(value >> 16); }
  Block& text(const char* chars, size_t count) {
    for (size_t i = 0; i < count; ++i) u8(static_cast<uint8_t>(chars[i]));
    return *this;
  }
  Block& rgb(uint32_t pixel) { return u8((pixel >> 16) & 0xFF).u8((pixel >> 8) & 0xFF).u8(pixel & 0xFF); }
  bool write_to(platform::File& file) const { return file.write(bytes_, size_); }

 private:
  uint8_t bytes_[64] = {};
  size_t size_ = 0;
};

Block comment_start(uint8_t size) {
  Block block;
  block.u8(gif::kExtensionIntroducer).u8(gif::kCommentLabel).u8(size);
  return block;
}

bool write_language_comment(platform::File& file, uint16_t code) {
  return comment_start(gif::kLanguageCommentSize).le16(code).u8(gif::kBlockTerminator).write_to(file);
}

bool write_picture_record(platform::File& file, int64_t start_ms, const SubpictureImage& image,
                          const std::array<uint32_t, SubpictureSource::kPaletteSize>& palette) {
  // Time comment. Starts beyond what eight characters hold are clamped, so the text always
  // fills the sub-block exactly.
  int64_t clamped = start_ms < gif::kLowestStartMs    ? gif::kLowestStartMs
                    : start_ms > gif::kHighestStartMs ? gif::kHighestStartMs
                                                      : start_ms;
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%08d", static_cast<int>(clamped));
  Block time = comment_start(gif::kTimeCommentSize);
  time.text(digits, gif::kTimeCommentSize).u8(gif::kBlockTerminator);

  Block colors = comment_start(gif::kColorCommentSize);
  colors.u8(0);
  for (uint8_t c : image.colors) colors.u8(c);
  colors.u8(gif::kBlockTerminator);

  // Graphic control extension: the highest pixel value without contrast is transparent.
  int transparent = -1;
  for (int i = 0; i < 4; ++i) {
    if ((image.colors[static_cast<size_t>(i)] >> 4) == 0) transparent = i;
  }
  uint8_t packed = gif::kDisposeToBackground | (transparent >= 0 ? gif::kTransparentFlag : 0);
  uint32_t delay = static_cast<uint32_t>(image.duration_ms) / gif::kMsPerDelayUnit;
  Block control;
  control.u8(gif::kExtensionIntroducer).u8(gif::kGraphicControlLabel).u8(gif::kGraphicControlSize);
  control.u8(packed).le16(delay & 0xFFFF).u8(transparent >= 0 ? transparent : 0).u8(gif::kBlockTerminator);

  // Image descriptor, the local colour table of the four colours the picture names, and
  // the minimum code size.
  Block descriptor;
  descriptor.u8(gif::kImageSeparator)
      .le16(static_cast<uint32_t>(image.left) & 0xFFFF)
      .le16(static_cast<uint32_t>(image.top) & 0xFFFF)
      .le16(static_cast<uint32_t>(image.width()) & 0xFFFF)
      .le16(static_cast<uint32_t>(image.height()) & 0xFFFF)
      .u8(gif::kImagePacked);
  for (uint8_t c : image.colors) descriptor.rgb(palette[c & 0x0F]);
  descriptor.u8(kGifMinCodeSize);

  return time.write_to(file) && colors.write_to(file) && control.write_to(file) && descriptor.write_to(file);
}

}  // namespace

bool SubpictureSource::save_gif(const std::string& path, bool all_languages) {
  // Replacing a file that this source reads would take its data from under it.
  for (const FileEntry& file : files()) {
    if (platform::same_file(file.path, path)) return false;
  }
  // The container is written beside the target and takes its place only when complete, so
  // that a failure leaves the old file as it was.
  platform::ReplacingFile replacing(path);
  if (!replacing.create()) return false;
  platform::File& out = replacing.file();

  Block header;
  header.text(gif::kSignature, gif::kSignatureSize)
      .le16(static_cast<uint32_t>(video_width) & 0xFFFF)
      .le16(static_cast<uint32_t>(video_height) & 0xFFFF)
      .u8(gif::kScreenPacked)
      .u8(gif::kBackgroundIndex)
      .u8(gif::kPixelAspect);
  Block global_table;
  for (uint32_t pixel : palette) global_table.rgb(pixel);
  uint32_t rate_bits = 0;
  std::memcpy(&rate_bits, &frame_rate, sizeof(rate_bits));
  Block rate = comment_start(gif::kFrameRateCommentSize);
  rate.le32(rate_bits).u8(gif::kBlockTerminator);
  bool written = header.write_to(out) && global_table.write_to(out) && rate.write_to(out);

  const int remembered_stream = selected_stream();
  int first = all_languages ? 0 : remembered_stream;
  int last = all_languages ? std::min<int>(static_cast<int>(language_codes.size()), kStreamCount) : remembered_stream + 1;
  size_t total = 0;
  for (int k = first; k < last; ++k) total += entries[static_cast<size_t>(k)].size();

  size_t done = 0;
  bool stopped = false;
  for (int k = first; k < last && !stopped; ++k) {
    select_stream(k);
    uint16_t code = static_cast<size_t>(k) < language_codes.size() ? language_codes[static_cast<size_t>(k)]
                                                                    : gif::kNoLanguageCode;
    written = write_language_comment(out, code) && written;
    const size_t count = entries[static_cast<size_t>(k)].size();
    for (size_t i = 0; i < count; ++i) {
      if (!decode(static_cast<int>(i))) break;  // the stream ends with the pictures before it
      written = write_picture_record(out, entries[static_cast<size_t>(k)][i].start_ms, image, palette) && written;
      {
        GifPictureEncoder encoder(out, image);
        encoder.compress(kGifMinCodeSize);
      }  // the encoder's end writes the last sub-block's length and the terminator
      if (progress != nullptr && !progress("Saving gif...", total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total), false)) {
        stopped = true;
        break;
      }
      ++done;
    }
  }
  written = out.put_char(gif::kTrailer) && written;
  select_stream(remembered_stream);
  if (!written || !replacing.commit()) return false;
  if (progress != nullptr) progress("Saved gif", 1.0f, true);
  return true;
}

}  // namespace norvix
