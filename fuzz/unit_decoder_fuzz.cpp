// The unit decoder over arbitrary pack streams: the input is written as a one-file VOB, the
// index holds one entry at position 0, and decode(0) gathers and decodes whatever is there.
// The input is also decoded as the bytes of one unit, without packs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "source/dvd/dvd_title_source.h"
#include "source/common/unit_decoder.h"
#include "fuzz/fuzz_files.h"

namespace {
using norvix::fuzz::write_fuzz_file;
// What every successful decode must leave: a picture whose pixels fill its rectangle, each
// a value 0..3, within the 12-bit area fields.
void check_picture(const norvix::SubpictureImage& image) {
  if (image.left < 0 || image.right < image.left || image.top < 0 || image.bottom < image.top) std::abort();
  if (image.right > 4096 || image.bottom > 4096) std::abort();
  if (image.pixels.size() != static_cast<size_t>(image.width()) * static_cast<size_t>(image.height())) std::abort();
  for (uint8_t p : image.pixels) {
    if (p > 3) std::abort();
  }
  // Delays of 16 bits: the display starts and ends within 65535 ticks, or nothing ends it.
  constexpr int32_t kLongestDelayMs = 745642;
  if (image.start_delay_ms < 0 || image.start_delay_ms > kLongestDelayMs) std::abort();
  if (image.duration_ms != norvix::kShownToTheEnd && (image.duration_ms < 0 || image.duration_ms > kLongestDelayMs)) {
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    norvix::UnitDecoderState state;
    norvix::SubpictureImage image;
    if (norvix::decode_unit(norvix::ByteView(data, size), state, image)) check_picture(image);
  }

  const std::string path = write_fuzz_file("VTS_01_1.VOB", data, size);

  norvix::DvdTitleSource source(0, nullptr);
  if (!source.add_file(path)) return 0;  // an empty input
  source.entries[0].push_back({0, 0});
  if (source.decode(0)) {
    if (source.image.decoded_entry != 0) std::abort();
    check_picture(source.image);
    // The same entry again reads nothing.
    const int64_t position = source.position();
    if (!source.decode(0) || source.position() != position) std::abort();
  }
  return 0;
}
