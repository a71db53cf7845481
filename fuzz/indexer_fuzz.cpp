// The video probe and the indexer over arbitrary stream bytes cut into up to three files.
// Entries must name blocks inside the stream, in ascending order per table, and the index
// file written must load back into the same tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "source/common/byte_view.h"
#include "source/dvd/ifo_reader.h"
#include "source/dvd/dvd_title_source.h"
#include "fuzz/fuzz_files.h"

namespace {
using norvix::fuzz::fuzz_dir;
using norvix::fuzz::write_fuzz_file;
constexpr int kMaxFiles = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0: file count; bytes 1-4: two cut points; the rest is the stream.
  norvix::ByteView input(data, size);
  const int file_count = 1 + input.u8(0) % kMaxFiles;
  const size_t header = 5;
  const uint8_t* stream_bytes = data + (size < header ? size : header);
  const size_t stream_size = size < header ? 0 : size - header;
  std::vector<size_t> cuts = {0};
  for (int f = 1; f < file_count; ++f) {
    size_t cut = stream_size == 0 ? 0 : input.be16(1 + 2 * static_cast<size_t>(f - 1)) % (stream_size + 1);
    cuts.push_back(cut < cuts.back() ? cuts.back() : cut);
  }
  cuts.push_back(stream_size);

  norvix::DvdTitleSource source(0, nullptr);
  for (int f = 0; f < file_count; ++f) {
    const size_t begin = cuts[static_cast<size_t>(f)];
    const size_t end = cuts[static_cast<size_t>(f) + 1];
    const std::string path =
        write_fuzz_file("VTS_01_" + std::to_string(f + 1) + ".VOB", stream_bytes + begin, end - begin);
    source.add_file(path);
  }
  if (source.total_size() != static_cast<int64_t>(stream_size)) std::abort();

  norvix::VideoFormat format;
  if (norvix::probe_video(source, &format)) {
    if (format.width < 0 || format.width > 4095 || format.height < 0 || format.height > 4095) std::abort();
  }

  source.language_codes.assign(norvix::SubpictureSource::kSubstreamCount, 0x656E);
  const std::string index = fuzz_dir() + "/VTS_01_1.idx";
  const bool indexed = source.create_index(index).ok();
  if (indexed != (stream_size > 0)) std::abort();
  if (!indexed) return 0;
  for (const auto& table : source.entries) {
    int64_t previous = -1;
    for (const norvix::SubpictureEntry& entry : table) {
      if (entry.position % 2048 != 0 || entry.position >= source.total_size() || entry.position <= previous) {
        std::abort();
      }
      previous = entry.position;
    }
  }
  // The index knows its files: it loads over the same ones.
  norvix::DvdTitleSource loaded(0, nullptr);
  for (const norvix::FileEntry& file : source.files()) loaded.add_file(file.path);
  if (!loaded.load_index(index)) std::abort();
  for (size_t k = 0; k < loaded.entries.size(); ++k) {
    if (loaded.entries[k].size() != source.entries[k].size()) std::abort();
    for (size_t i = 0; i < loaded.entries[k].size(); ++i) {
      if (loaded.entries[k][i].position != source.entries[k][i].position ||
          loaded.entries[k][i].start_ms != source.entries[k][i].start_ms) {
        std::abort();
      }
    }
  }
  return 0;
}
