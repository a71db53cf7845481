// The IFO reader over arbitrary IFO bytes, beside a fixed VOB whose first pack is a video
// pack with a sequence header.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "fuzz/fuzz_files.h"

namespace {
using norvix::fuzz::write_fuzz_file;
const std::string& vob_path() {
  static const std::string path = [] {
    // Pack header (SCR 0), video PES with a PTS and L = 5, then 00 00 01 B3 2D 02 40 33.
    std::vector<uint8_t> pack(2048, 0xFF);
    const uint8_t head[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89,
                            0xC3, 0xF8, 0x00, 0x00, 0x01, 0xE0, 0x07, 0xEC, 0x81, 0x80, 0x05, 0x21,
                            0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33};
    std::copy(head, head + sizeof head, pack.begin());
    return write_fuzz_file("VTS_01_1.VOB", pack.data(), pack.size());
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string ifo = write_fuzz_file("VTS_01_0.IFO", data, size);
  norvix::DvdTitleSource source(0, nullptr);
  if (!source.add_file(vob_path())) std::abort();
  // A damaged IFO gives what it holds; the VOB always holds the video pack.
  (void)source.read_ifo(ifo);
  if (!source.read_video_format().ok()) std::abort();
  if (source.language_codes.size() > norvix::SubpictureSource::kSubstreamCount) std::abort();
  for (uint32_t color : source.palette) {
    if (color > 0xFFFFFF) std::abort();  // the fourth byte stays 0
  }
  if (source.video_width != 720 || source.video_height != 576 || source.frame_rate != 25.0f) std::abort();
  // Every program chain read is whole: its cells run forward, its programs start at its cells,
  // and every title of the set starts in one of its chains.
  for (const norvix::ProgramChain& chain : source.programs) {
    for (const norvix::ProgramCell& cell : chain.cells) {
      if (cell.last_sector < cell.first_sector) std::abort();
    }
    for (uint8_t first : chain.program_cells) {
      if (first == 0 || first > chain.cells.size()) std::abort();
    }
  }
  for (const norvix::TitleStart& title : source.title_starts) {
    if (title.chain < 0 || static_cast<size_t>(title.chain) >= source.programs.size()) std::abort();
  }
  return 0;
}
