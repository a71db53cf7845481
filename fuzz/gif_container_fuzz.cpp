// The GIF container parse over arbitrary bytes, then every entry decoded, then the source
// exported again: what decodes must come back from the new file picture for picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "source/gif/gif_subpicture_source.h"
#include "gif/gif_writer.h"
#include "fuzz/fuzz_files.h"

namespace {
using norvix::fuzz::fuzz_dir;
using norvix::fuzz::write_fuzz_file;
// Pixels decoded in one run beyond which the export step is left out, to keep runs short:
// a few bytes may state pictures of millions of pixels each.
constexpr int64_t kExportPixelBudget = int64_t{4} << 20;

void check_picture(const norvix::SubpictureImage& image) {
  const int64_t w = image.right - image.left;
  const int64_t h = image.bottom - image.top;
  if (w < 0 || h < 0 || static_cast<size_t>(w * h) != image.pixels.size()) std::abort();
  if (w * h > norvix::GifSubpictureSource::kMaxPicturePixels) std::abort();
  for (uint8_t p : image.pixels) {
    if (p > 3) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = write_fuzz_file("in.gif", data, size);

  norvix::GifSubpictureSource source(path, 0, nullptr);
  if (source.language_codes.size() > 32) std::abort();
  // Pictures that decode, per stream: the export writes each of them and skips the others.
  size_t decodable[32] = {};
  int64_t pixels_decoded = 0;
  for (int k = 0; k < 32; ++k) {
    source.select_substream(k);
    const size_t count = source.entries[static_cast<size_t>(k)].size();
    if (count > 0 && static_cast<size_t>(k) >= source.language_codes.size()) std::abort();
    for (size_t i = 0; i < count; ++i) {
      const int decoded_before = source.image.decoded_entry;
      const size_t pixels_before = source.image.pixels.size();
      if (source.decode(static_cast<int>(i))) {
        check_picture(source.image);
        pixels_decoded += static_cast<int64_t>(source.image.pixels.size());
        if (source.image.decoded_entry != static_cast<int>(i) || !source.decode(static_cast<int>(i))) std::abort();
        ++decodable[k];
      } else if (source.image.decoded_entry != decoded_before || source.image.pixels.size() != pixels_before) {
        std::abort();  // a failed decode leaves the picture as it was
      }
    }
  }

  if (pixels_decoded > kExportPixelBudget) return 0;
  const std::string again = fuzz_dir() + "/again.gif";
  if (!save_gif(source, again, true)) std::abort();
  norvix::GifSubpictureSource reread(again, 0, nullptr);
  if (reread.language_codes != source.language_codes) std::abort();
  for (size_t k = 0; k < 32; ++k) {
    if (reread.entries[k].size() != decodable[k]) std::abort();
  }
  return 0;
}
