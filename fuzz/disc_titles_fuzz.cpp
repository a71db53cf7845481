// The disc's title listing over arbitrary bytes: a 4-byte big-endian size, that many bytes of
// VIDEO_TS.IFO, and the rest as the IFO of every odd-numbered title set (even-numbered ones
// are missing).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "source/common/byte_view.h"
#include "source/dvd/disc_titles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const norvix::ByteView input(data, size);
  const size_t manager_size = input.be32(0);
  const size_t header = 4;
  if (size < header || manager_size > size - header) return 0;
  const norvix::ByteView manager = input.sub(header, manager_size);
  const norvix::ByteView rest = input.sub(header + manager_size, size);
  auto title_set_bytes = [&](int title_set) -> norvix::Result<std::vector<uint8_t>> {
    if (title_set % 2 == 0) return norvix::make_error("missing");
    return std::vector<uint8_t>(rest.data(), rest.data() + rest.size());
  };
  norvix::Result<std::vector<norvix::TitleListing>> titles = norvix::list_disc_titles(manager, title_set_bytes);
  if (!titles) return 0;
  // Every title is listed from 12 bytes of the table that the file holds.
  if (titles->size() * 12 > manager.size()) std::abort();
  int64_t longest = -1;
  for (const norvix::TitleListing& title : *titles) {
    if (!title.playable()) continue;
    if (title.cells < 1 || title.duration_ticks < 0 || title.title_set % 2 == 0) std::abort();
    if (title.audio_languages.size() > 8 || title.subtitle_languages.size() > 32) std::abort();
    if (title.duration_ticks > longest) longest = title.duration_ticks;
  }
  const int picked = norvix::longest_title(*titles);
  if (picked == 0) {
    if (longest >= 0) std::abort();  // a playable title was passed over
    return 0;
  }
  const norvix::TitleListing& main = (*titles)[static_cast<size_t>(picked) - 1];
  if (!main.playable() || main.duration_ticks != longest) std::abort();
  return 0;
}
