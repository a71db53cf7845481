#include "mux/vobsub_writer.h"

#include <cinttypes>
#include <cstdio>

#include "source/common/byte_view.h"
#include "source/common/program_stream.h"
#include "source/common/ticks.h"

namespace norvix::mux {
namespace {
namespace ps = program_stream;

constexpr size_t kPackHeaderSize = 14;
// A DVD's 10.08 Mbit/s, in units of 50 bytes a second, with the two marker bits after it.
constexpr uint32_t kMuxRate = 25200;
constexpr uint8_t kPackStuffingNone = 0xF8;  // reserved bits, no stuffing
constexpr uint8_t kPesFlagsMpeg2 = 0x81;     // '10' marker, original
constexpr uint8_t kPtsFlag = ps::kPtsPresentFlag;
constexpr size_t kPtsSize = 5;
constexpr uint8_t kPtsPrefix = 0x21;  // '0010' and a marker bit
constexpr size_t kPesFixedSize = 9;   // start code, length, two flag bytes, header data length
constexpr size_t kSubstreamIdSize = 1;
constexpr uint32_t kPaddingStreamCode = 0x000001BE;
constexpr size_t kPaddingHeadSize = 6;  // start code and length
constexpr uint8_t kStuffingByte = 0xFF;
constexpr uint64_t kClockMask = (uint64_t{1} << 33) - 1;

void put_pack_header(ByteBuilder& pack, uint64_t scr) {
  pack.be32(ps::kPackStartCode);
  pack.u8(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03))
      .u8((scr >> 20) & 0xFF)
      .u8(0x04 | ((scr >> 12) & 0xF8) | ((scr >> 13) & 0x03))
      .u8((scr >> 5) & 0xFF)
      .u8(0x04 | ((scr << 3) & 0xF8))  // extension 0
      .u8(0x01);
  pack.be_bytes((uint64_t{kMuxRate} << 2) | 0x03, 3).u8(kPackStuffingNone);
}

void put_pts(ByteBuilder& pack, uint64_t pts) {
  pack.u8(kPtsPrefix | ((pts >> 29) & 0x0E))
      .u8((pts >> 22) & 0xFF)
      .u8(0x01 | ((pts >> 14) & 0xFE))
      .u8((pts >> 7) & 0xFF)
      .u8(0x01 | ((pts << 1) & 0xFE));
}

// The packs of one unit: the first with the PTS, each as full as it can be; the last one
// filled up by stuffing in its PES header, or by a padding packet where more is left than a
// header may stuff.
bool write_unit_packs(platform::File& out, const std::vector<uint8_t>& unit, int substream, int64_t start_ms) {
  const uint64_t pts = static_cast<uint64_t>(start_ms > 0 ? start_ms * kTicksPerMs : 0) & kClockMask;
  constexpr size_t kPackSize = static_cast<size_t>(ps::kPackSize);
  size_t done = 0;
  for (bool first = true; first || done < unit.size(); first = false) {
    const size_t head = kPackHeaderSize + kPesFixedSize + (first ? kPtsSize : 0) + kSubstreamIdSize;
    const size_t payload = std::min(unit.size() - done, kPackSize - head);
    size_t left = kPackSize - head - payload;
    // Up to a padding packet's head, the rest is stuffed into the PES header.
    const size_t stuffing = left < kPaddingHeadSize ? left : 0;
    left -= stuffing;
    ByteBuilder pack;
    put_pack_header(pack, pts);
    const size_t header_data = (first ? kPtsSize : 0) + stuffing;
    pack.be32(ps::kPrivateStream1Code).be16(static_cast<uint32_t>(3 + header_data + kSubstreamIdSize + payload));
    pack.u8(kPesFlagsMpeg2).u8(first ? kPtsFlag : 0).u8(static_cast<uint32_t>(header_data));
    if (first) put_pts(pack, pts);
    pack.fill(kStuffingByte, stuffing);
    pack.u8(ps::kSubpictureIdBase | (static_cast<uint32_t>(substream) & ps::kSubstreamNumberMask));
    pack.bytes(unit.data() + done, payload);
    if (left > 0) {
      pack.be32(kPaddingStreamCode).be16(static_cast<uint32_t>(left - kPaddingHeadSize));
      pack.fill(kStuffingByte, left - kPaddingHeadSize);
    }
    if (!out.write(pack.bytes().data(), pack.size())) return false;
    done += payload;
  }
  return true;
}

std::string language_letters(uint16_t code) {
  const char first = static_cast<char>(code >> 8), second = static_cast<char>(code & 0xFF);
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(first) || !letter(second)) return "--";
  return std::string{static_cast<char>(first | 0x20), static_cast<char>(second | 0x20)};
}

}  // namespace

std::string vobsub_header(const SubpictureSource& source,
                          const std::array<uint32_t, SubpictureSource::kPaletteSize>& palette) {
  char line[64];
  std::string text;
  // A size nobody knows is left to the readers' own default.
  if (source.video_width > 0 && source.video_height > 0) {
    std::snprintf(line, sizeof line, "size: %dx%d\n", static_cast<int>(source.video_width),
                  static_cast<int>(source.video_height));
    text = line;
  }
  text += "palette: ";
  for (size_t i = 0; i < palette.size(); ++i) {
    std::snprintf(line, sizeof line, "%s%06" PRIx32, i == 0 ? "" : ", ", palette[i] & 0xFFFFFF);
    text += line;
  }
  text += "\n";
  return text;
}

std::string vobsub_time(int64_t ms) {
  const bool negative = ms < 0;
  const uint64_t magnitude = negative ? static_cast<uint64_t>(-(ms + 1)) + 1 : static_cast<uint64_t>(ms);
  char text[48];
  std::snprintf(text, sizeof text, "%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ":%03" PRIu64, negative ? "-" : "",
                magnitude / 3600000, magnitude / 60000 % 60, magnitude / 1000 % 60, magnitude % 1000);
  return text;
}

Result<VobSubWritten> write_vobsub(SubpictureSource& source, const ExportPlan& plan, platform::File& sub,
                                   const char* progress_text, int64_t max_index_bytes) {
  VobSubWritten written;
  std::string& idx = written.index_text;
  idx += kVobSubFirstLine;
  idx += "\n# Times are final: no delay or offset is left to apply.\n";
  idx += vobsub_header(source, plan.palette);
  // The presentation settings other players read, all neutral.
  idx += "org: 0, 0\nscale: 100%, 100%\nalpha: 100%\nsmooth: OFF\nfadein/out: 0, 0\nalign: OFF at LEFT TOP\n";
  idx += "time offset: 0\nforced subs: OFF\n";
  idx += "custom colors: OFF, tridx: 0000, colors: 000000, 000000, 000000, 000000\n";
  idx += "langidx: " +
         std::to_string(plan.tracks.empty() ? 0 : plan.tracks[static_cast<size_t>(plan.default_track)].substream) +
         "\n";

  const int remembered = source.selected_substream();
  size_t done = 0;
  char line[96];
  for (const PlannedTrack& track : plan.tracks) {
    if (written.stopped || !written.index_full.empty()) break;
    idx += "\nid: " + language_letters(track.code) + ", index: " + std::to_string(track.substream) + "\n";
    for (const PlannedUnit& unit : track.units) {
      if (!report_writing(source, progress_text, done, plan.units)) {
        written.stopped = true;
        break;
      }
      ++done;
      if (!fits_timeline_ms(unit.start_ms)) {
        written.left_out.push_back(LeftOutUnit{track.substream, unit.entry, unit.start_ms,
                                               "starts beyond " + std::to_string(kMaxTimelineMs) +
                                                   " ms either side of 0, which a VobSub index cannot hold"});
        continue;
      }
      Result<std::vector<uint8_t>> bytes = read_planned_unit(source, track, unit);
      if (!bytes) {
        written.left_out.push_back(
            LeftOutUnit{track.substream, unit.entry, unit.start_ms, "cannot be read: " + bytes.error().message()});
        continue;
      }
      const int64_t position = sub.tell();
      const int length = std::snprintf(line, sizeof line, "timestamp: %s, filepos: %09" PRIx64 "\n",
                                       vobsub_time(unit.start_ms).c_str(), static_cast<uint64_t>(position));
      if (static_cast<int64_t>(idx.size()) + length > max_index_bytes) {
        written.index_full = "would grow beyond " + std::to_string(max_index_bytes) +
                             " bytes, more than a VobSub index holds, at unit " + std::to_string(done) + " of " +
                             std::to_string(plan.units) + ": export fewer units (one language, or forced only)";
        break;
      }
      if (!write_unit_packs(sub, *bytes, track.substream, unit.start_ms)) break;
      idx += line;
      ++written.units;
    }
  }
  source.select_substream(remembered);
  NORVIX_TRY(sub.status());
  return written;
}

}  // namespace norvix::mux
