// The VobSub index parser over arbitrary text, and the source over that index beside a .sub:
// the bytes after the input's first NUL when it has one, else a small fixed .sub. A refusal
// is one line naming its line; what is accepted keeps the format's bounds, and every unit it
// names decodes or fails without harm.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "source/vobsub/vobsub_index.h"
#include "source/vobsub/vobsub_source.h"

namespace {
using norvix::fuzz::write_fuzz_file;

constexpr size_t kPackSize = 2048;

// A pack of private stream 1 with a time stamp, substream `id`, carrying `unit`.
void put_unit_pack(std::vector<uint8_t>* sub, uint8_t id, const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00,
                               0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8,              // pack header
                               0x00, 0x00, 0x01, 0xBD, 0x07, 0xEC,              // PES, 2028 bytes
                               0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01,  // PTS only
                               id};
  pack.insert(pack.end(), unit.begin(), unit.end());
  pack.resize(kPackSize, 0);
  sub->insert(sub->end(), pack.begin(), pack.end());
}

// Pack 0: a 4x2 unit of substream 0x20; pack 1: a unit of 0x21 whose size runs past its pack;
// pack 2: no pack at all.
const std::string& fixed_sub_path() {
  static const std::string path = [] {
    const std::vector<uint8_t> unit = {0x00, 0x26, 0x00, 0x08,                    // size 38, control at 8
                                       0x11, 0xB0, 0x00, 0x00,                    // top field, bottom field
                                       0x00, 0x00, 0x00, 0x20,                    // sequence 1: delay 0, next at 32
                                       0x01, 0x03, 0x32, 0x10, 0x04, 0xFF, 0xF0,  // start, colours, contrasts
                                       0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01,  // area 0..3 x 0..1
                                       0x06, 0x00, 0x04, 0x00, 0x05, 0xFF,        // fields at 4 and 5, end
                                       0x00, 0x64, 0x00, 0x20, 0x02, 0xFF};       // sequence 2: stop after 100
    std::vector<uint8_t> long_unit = unit;
    long_unit[0] = 0x30;  // 12 KiB: continues in packs that do not exist
    std::vector<uint8_t> sub;
    put_unit_pack(&sub, 0x20, unit);
    put_unit_pack(&sub, 0x21, long_unit);
    sub.resize(3 * kPackSize, 0xAB);
    return write_fuzz_file("in.sub", sub.data(), sub.size());
  }();
  return path;
}

void check_one_line(const norvix::Error& error) {
  if (error.message().find('\n') != std::string::npos) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(input, 0, input_size));
  const uint8_t* data = input;
  const size_t size = nul != nullptr ? static_cast<size_t>(nul - input) : input_size;
  const std::string sub_path =
      nul != nullptr ? write_fuzz_file("own.sub", nul + 1, input_size - size - 1) : fixed_sub_path();
  norvix::Result<norvix::VobSubIndex> index = norvix::parse_vobsub_index(norvix::ByteView(data, size));
  if (!index) {
    check_one_line(index.error());
    if (index.error().what.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  if (index->streams.size() > static_cast<size_t>(norvix::kVobSubStreamCount)) std::abort();
  if (index->has_size && (index->width <= 0 || index->height <= 0 || index->width > norvix::kVobSubMaxFrameSide ||
                          index->height > norvix::kVobSubMaxFrameSide)) {
    std::abort();
  }
  std::set<int> indices;
  for (const norvix::VobSubStream& stream : index->streams) {
    if (stream.index < 0 || stream.index >= norvix::kVobSubStreamCount || !indices.insert(stream.index).second) {
      std::abort();
    }
    for (const norvix::VobSubUnitStamp& unit : stream.units) {
      if (unit.filepos < 0 || unit.line <= stream.line) std::abort();
      if (!norvix::fits_timeline_ms(unit.start_ms())) std::abort();
    }
  }

  // The same text as the index of a pair.
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!norvix::is_vobsub_index(norvix::ByteView(data, size)))
    text = std::string(norvix::kVobSubSignature) + "\n" + text;
  const std::string idx = write_fuzz_file("in.idx", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  norvix::Result<std::unique_ptr<norvix::VobSubSource>> source =
      norvix::VobSubSource::open({idx, sub_path}, 0, nullptr);
  if (!source) {
    check_one_line(source.error());
    if (source.error().file != idx && source.error().file != sub_path) std::abort();
    return 0;
  }
  norvix::VobSubSource& pair = **source;
  for (size_t k = 0; k < pair.language_codes.size(); ++k) {
    pair.select_substream(pair.substream_of_language(static_cast<int>(k)));
    const auto& table = pair.entries[static_cast<size_t>(pair.selected_substream())];
    for (size_t n = 0; n < table.size(); ++n) {
      if (n > 0 && table[n].start_ms < table[n - 1].start_ms) std::abort();
      norvix::Result<std::vector<uint8_t>> unit = pair.read_unit(static_cast<int>(n));
      if (!unit) check_one_line(unit.error());
      if (norvix::Status decoded = pair.decode(static_cast<int>(n)); !decoded.ok()) check_one_line(decoded.error());
    }
  }
  return 0;
}
