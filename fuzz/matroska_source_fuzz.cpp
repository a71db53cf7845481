// The Matroska source over arbitrary file bytes: opening (EBML reader, tracks, clusters,
// lacing) and then every unit of every track read and decoded (zlib, header stripping).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_files.h"
#include "source/common/ticks.h"
#include "source/matroska/matroska_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = norvix::fuzz::write_fuzz_file("input.mkv", data, size);
  norvix::Result<std::unique_ptr<norvix::MatroskaSource>> opened = norvix::MatroskaSource::open(path, 0, nullptr);
  if (!opened) {
    // Every refusal names the file in one line.
    const std::string message = opened.error().message();
    if (message.rfind(path, 0) != 0 || message.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  norvix::MatroskaSource& source = **opened;
  if (source.tracks().empty() || source.tracks().size() > norvix::SubpictureSource::kSubstreamCount) std::abort();
  if (source.language_codes.size() != source.tracks().size()) std::abort();
  for (size_t k = 0; k < source.tracks().size(); ++k) {
    const auto& entries = source.entries[k];
    for (size_t n = 0; n < entries.size(); ++n) {
      if (entries[n].position < 0 || entries[n].position > static_cast<int64_t>(size)) std::abort();
      if (n > 0 && entries[n].start_ms < entries[n - 1].start_ms) std::abort();
      // Every time kept is one the timeline holds, so nothing computed from it overflows.
      if (!norvix::fits_timeline_ticks(entries[n].start_ticks())) std::abort();
    }
    source.select_substream(static_cast<int>(k));
    const size_t count = std::min<size_t>(entries.size(), 64);
    for (size_t n = 0; n < count; ++n) {
      norvix::Result<std::vector<uint8_t>> unit = source.read_unit(static_cast<int>(n));
      if (unit && (unit->size() < 4 || unit->size() > 0xFFFF)) std::abort();
      // A unit that does not read does not decode (one that reads may still be refused).
      if (source.decode(static_cast<int>(n)) && !unit) std::abort();
    }
  }
  return 0;
}
