// The index-file loader over arbitrary bytes. What it accepts must be exactly what the
// writer gives for the state it loaded, byte for byte; what it refuses must leave the source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "fuzz/fuzz_files.h"

namespace {
using norvix::fuzz::fuzz_dir;
using norvix::fuzz::write_fuzz_file;
std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) std::abort();
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  return bytes;
}

// The VOB file the index describes: its packs bound the entries (sparse, made once).
const std::string& vob_path() {
  static const std::string path = [] {
    std::string made = write_fuzz_file("VTS_01_1.VOB", nullptr, 0);
    std::filesystem::resize_file(made, 64 * 2048);
    return made;
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = write_fuzz_file("in.idx", data, size);

  norvix::DvdTitleSource source(0, nullptr);
  source.add_file(vob_path());
  source.language_codes = {0x656E};
  source.entries[0] = {{2048, 1000}};
  source.entries[31] = {{4096, 2000}};
  if (!source.load_index(path)) {
    if (source.language_codes.size() != 1 || source.entries[0].size() != 1 || source.entries[31].size() != 1) {
      std::abort();
    }
    return 0;
  }
  if (source.language_codes.size() > norvix::SubpictureSource::kSubstreamCount) std::abort();
  // What loaded is written and read back unchanged, and writing it again gives the same bytes.
  const std::string again = fuzz_dir() + "/out.idx";
  if (!source.save_index(again)) std::abort();
  norvix::DvdTitleSource reread(0, nullptr);
  reread.add_file(vob_path());
  if (!reread.load_index(again)) std::abort();
  if (reread.language_codes != source.language_codes || reread.video_width != source.video_width ||
      reread.video_height != source.video_height) {
    std::abort();
  }
  for (size_t k = 0; k < source.entries.size(); ++k) {
    if (reread.entries[k].size() != source.entries[k].size()) std::abort();
  }
  const std::string third = fuzz_dir() + "/out2.idx";
  if (!reread.save_index(third) || read_all(third) != read_all(again)) std::abort();
  return 0;
}
