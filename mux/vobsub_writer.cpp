/*
 * Turns subtitle units into 2048-byte MPEG program stream packs for the .sub and builds the
 * matching .idx text alongside. Each add() notes the position where the unit's first pack will
 * land, appends its packs to a memory buffer that is flushed in large writes, and keeps its
 * timestamp line under its track. Text size is counted as it grows, so the index limit is met
 * before a unit's packs are made. finish() comes last: it flushes the rest, checks the file's
 * status and joins header, id lines and unit lines.
 */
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
// The packs go to the .sub in writes of about this much.
constexpr size_t kWriteBytes = size_t{1} << 20;

// Spreads the 33-bit clock over six bytes, broken up by marker bits that must stay set: bits
// 32-30, 29-15 and 14-0, then a zero extension. With the start code, rate and stuffing byte this
// makes exactly kPackHeaderSize bytes, which the payload arithmetic relies on.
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

// Same 33 bits in the PES layout: 3, 15 and 15 bits, each group closed by a marker bit, in
// kPtsSize bytes.
void put_pts(ByteBuilder& pack, uint64_t pts) {
  pack.u8(kPtsPrefix | ((pts >> 29) & 0x0E))
      .u8((pts >> 22) & 0xFF)
      .u8(0x01 | ((pts >> 14) & 0xFE))
      .u8((pts >> 7) & 0xFF)
      .u8(0x01 | ((pts << 1) & 0xFE));
}

// The packs of one unit, appended to `pack`: the first with the PTS, each as full as it can be;
// the last one filled up by stuffing in its PES header, or by a padding packet where more is
// left than a header may stuff.
void put_unit_packs(ByteBuilder& pack, const std::vector<uint8_t>& unit, int substream, int64_t start_ms) {
  // A unit starting before 0 gets PTS 0, as the field is unsigned; its index line still shows the
  // negative time. The mask wraps later times to 33 bits.
  const uint64_t pts = static_cast<uint64_t>(start_ms > 0 ? start_ms * kTicksPerMs : 0) & kClockMask;
  constexpr size_t kPackSize = static_cast<size_t>(ps::kPackSize);
  size_t done = 0;
  // `first` lets an empty unit through once, so it still gets a pack for its index line to point
  // at.
  for (bool first = true; first || done < unit.size(); first = false) {
    // 29 bytes in the first pack, leaving 2019 for the unit, and 24 in later ones, leaving 2024. A
    // 3000-byte unit splits into 2019 and 981.
    const size_t head = kPackHeaderSize + kPesFixedSize + (first ? kPtsSize : 0) + kSubstreamIdSize;
    const size_t payload = std::min(unit.size() - done, kPackSize - head);
    size_t left = kPackSize - head - payload;
    // Up to a padding packet's head, the rest is stuffed into the PES header.
    const size_t stuffing = left < kPaddingHeadSize ? left : 0;
    // What remains is either 0 or at least 6, so the padding length below cannot go under zero. A
    // 2015-byte unit leaves 4, all stuffed; a 2000-byte unit leaves 19, a padding packet of length
    // 13.
    left -= stuffing;
    put_pack_header(pack, pts);
    const size_t header_data = (first ? kPtsSize : 0) + stuffing;
    // The PES length counts what follows the length field: 3 flag and size bytes, header data,
    // substream id and payload. A full first pack gives 3 + 5 + 1 + 2019 = 2028.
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
    done += payload;
  }
}

// The code holds one letter per byte, so 0x656E gives "en". Anything that is not two ASCII
// letters, such as 0, gives "--".
std::string language_letters(uint16_t code) {
  const char first = static_cast<char>(code >> 8), second = static_cast<char>(code & 0xFF);
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(first) || !letter(second)) return "--";
  return std::string{static_cast<char>(first | 0x20), static_cast<char>(second | 0x20)};
}

// The line that starts a track's units, after an empty one.
std::string id_line(const PlannedTrack& track) {
  return "\nid: " + language_letters(track.code) + ", index: " + std::to_string(track.substream) + "\n";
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
    // The mask drops the top byte, keeping each entry at six digits: 0xFF102030 prints as 102030.
    std::snprintf(line, sizeof line, "%s%06" PRIx32, i == 0 ? "" : ", ", palette[i] & 0xFFFFFF);
    text += line;
  }
  text += "\n";
  return text;
}

std::string vobsub_time(int64_t ms) {
  const bool negative = ms < 0;
  // Adding 1 before negating keeps the smallest int64_t from overflowing. -1500 gives 1500 and
  // prints as -00:00:01:500; hours simply grow past two digits.
  const uint64_t magnitude = negative ? static_cast<uint64_t>(-(ms + 1)) + 1 : static_cast<uint64_t>(ms);
  char text[48];
  std::snprintf(text, sizeof text, "%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ":%03" PRIu64, negative ? "-" : "",
                magnitude / 3600000, magnitude / 60000 % 60, magnitude / 1000 % 60, magnitude % 1000);
  return text;
}

// Runs once, at the first add() or else in finish(). The plan's tracks, palette and default track
// must be settled by then, because the per-track vectors are sized here and add() indexes them
// unchecked.
void VobSubWriter::start(const SubpictureSource& source, const ExportPlan& plan) {
  started_ = true;
  std::string& idx = header_;
  idx += kVobSubFirstLine;
  idx += "\n# Times are final: no delay or offset is left to apply.\n";
  idx += vobsub_header(source, plan.palette);
  // The presentation settings other players read, all neutral.
  idx += "org: 0, 0\nscale: 100%, 100%\nalpha: 100%\nsmooth: OFF\nfadein/out: 0, 0\nalign: OFF at LEFT TOP\n";
  idx += "time offset: 0\nforced subs: OFF\n";
  idx += "custom colors: OFF, tridx: 0000, colors: 000000, 000000, 000000, 000000\n";
  // Names the default track by its substream number, as the id lines do, not by its place in the
  // plan.
  idx += "langidx: " +
         std::to_string(plan.tracks.empty() ? 0 : plan.tracks[static_cast<size_t>(plan.default_track)].substream) +
         "\n";
  unit_lines_.assign(plan.tracks.size(), std::string());
  written_.track_units.assign(plan.tracks.size(), 0);
  index_bytes_ = static_cast<int64_t>(header_.size());
  // Id lines are counted up front, also for tracks that end up without units, since finish()
  // writes them all.
  for (const PlannedTrack& track : plan.tracks) index_bytes_ += static_cast<int64_t>(id_line(track).size());
}

bool VobSubWriter::add(const SubpictureSource& source, const ExportPlan& plan, size_t track, const PlannedUnit& unit,
                       const std::vector<uint8_t>& bytes) {
  if (!started_) start(source, plan);
  const PlannedTrack& planned = plan.tracks[track];
  // Leaving a unit out returns true, so the remaining units still follow.
  if (!fits_timeline_ms(unit.start_ms)) {
    written_.left_out.push_back(LeftOutUnit{
        planned.substream, unit.entry, unit.start_ms,
        "starts beyond " + std::to_string(kMaxTimelineMs) + " ms either side of 0, which a VobSub index cannot hold"});
    return true;
  }
  char line[96];
  // Buffered packs count too, so this must be taken before the unit's own are appended. After two
  // one-pack units in a new file it is 4096, written 000001000.
  const int64_t position = sub_bytes_ + static_cast<int64_t>(pending_.size());
  const int length = std::snprintf(line, sizeof line, "timestamp: %s, filepos: %09" PRIx64 "\n",
                                   vobsub_time(unit.start_ms).c_str(), static_cast<uint64_t>(position));
  if (index_bytes_ + length > max_index_bytes_) {
    written_.index_full = "would grow beyond " + std::to_string(max_index_bytes_) +
                          " bytes, more than a VobSub index holds, at unit " + std::to_string(written_.units + 1) +
                          ": export fewer units (one language, or forced only)";
    return false;
  }
  put_unit_packs(pending_, bytes, planned.substream, unit.start_ms);
  if (pending_.size() >= kWriteBytes && !flush()) return false;
  // Line and counts follow only once the packs are buffered or stored, so a failed write leaves
  // the unit uncounted.
  unit_lines_[track] += line;
  index_bytes_ += length;
  ++written_.units;
  ++written_.track_units[track];
  return true;
}

// The buffer is emptied and the position moved on even when the write fails; the File remembers
// the failure.
bool VobSubWriter::flush() {
  const bool stored = sub_.write(pending_.bytes().data(), pending_.size());
  sub_bytes_ += static_cast<int64_t>(pending_.size());
  pending_.bytes().clear();
  return stored;
}

Result<VobSubWritten> VobSubWriter::finish(const SubpictureSource& source, const ExportPlan& plan) {
  // The result can be ignored because status() on the next line reports this failure or any
  // earlier one.
  flush();
  NORVIX_TRY(sub_.status());
  // With no unit added, the index still gets its header and id lines.
  if (!started_) start(source, plan);
  std::string& idx = written_.index_text;
  idx.reserve(static_cast<size_t>(index_bytes_));
  idx = header_;
  for (size_t t = 0; t < plan.tracks.size(); ++t) idx += id_line(plan.tracks[t]) + unit_lines_[t];
  // Moves the result out, so finish() is good for one call and the writer is spent afterwards.
  return std::move(written_);
}

}  // namespace norvix::mux
