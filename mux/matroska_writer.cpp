#include "mux/matroska_writer.h"

#include <algorithm>
#include <string>

#include "mux/ebml_writer.h"
#include "mux/vobsub_writer.h"
#include "norvix_version.h"
#include "source/common/iso639.h"
#include "source/common/language_table.h"
#include "source/matroska/matroska_ids.h"
#include "source/common/ticks.h"
#include "source/common/unit_decoder.h"

namespace norvix::mux {
namespace {
namespace mk = matroska;

constexpr uint64_t kEbmlVersion = 1;
constexpr uint64_t kMaxIdLength = 4;
constexpr uint64_t kMaxSizeLength = 8;
constexpr const char* kDocType = "matroska";
constexpr uint64_t kDocTypeVersion = 4;  // LanguageBCP47
constexpr uint64_t kDocTypeReadVersion = 2;
constexpr uint64_t kMsTimestampScale = 1000000;  // ns per tick: ticks are milliseconds
constexpr const char* kApplication = NORVIX_FILTER_NAME;
// A block's time is a signed 16-bit offset from its cluster's; clusters also end at this size.
constexpr int64_t kLongestBlockOffset = 32767;
// Tested before a block is added, so a cluster can exceed this by its last block.
constexpr size_t kClusterBytes = 512 * 1024;
constexpr uint8_t kBlockFlagsNone = 0;
// The Segment's size field starts right after its ID, which is how the place to patch is found.
constexpr uint32_t kSegmentIdBytes = 4;

// A few bytes per unit: an export of a million units holds a million of these.
struct Block {
  int64_t start_ms;
  uint32_t track;  // index into the plan's tracks
  uint32_t unit;   // index into the track's units
};

// A block of the Cluster being filled, for its cue.
struct CueEntry {
  int64_t time;
  uint64_t track_number;
  uint64_t relative_position;  // from the Cluster's data
};

std::string two_letters(uint16_t code) {
  const char first = static_cast<char>(code >> 8), second = static_cast<char>(code & 0xFF);
  // The high byte is the first letter: 0x656E gives "en". A code of 0 or one with other characters
  // gives an empty string, and track_entry then writes no tag.
  if (first < 'a' || first > 'z' || second < 'a' || second > 'z') return std::string();
  return std::string{first, second};
}

EbmlWriter track_entry(const PlannedTrack& track, uint64_t number, bool is_default, const std::string& codec_private) {
  EbmlWriter entry;
  // The track number serves as the UID as well; it starts at 1, and Matroska allows 0 for neither.
  entry.uint(mk::kTrackNumber, number).uint(mk::kTrackUid, number).uint(mk::kTrackType, mk::kTrackTypeSubtitle);
  entry.uint(mk::kFlagLacing, 0)
      .uint(mk::kFlagDefault, is_default ? 1 : 0)
      .uint(mk::kFlagForced, track.all_forced() ? 1 : 0);
  const char* three = iso639_2_of(track.code);
  entry.string(mk::kLanguage, three);
  // The current two-letter form: an old DVD code ("iw") becomes today's ("he").
  const uint16_t current = code_from_iso639_2(three);
  // Falls back to the track's own code when the three-letter code has no two-letter form.
  const std::string tag = two_letters(current != 0 ? current : track.code);
  if (!tag.empty()) entry.string(mk::kLanguageBcp47, tag);
  const int row = find_language(track.code);
  if (row != 0) entry.string(mk::kName, kLanguageTable[static_cast<size_t>(row)].name);
  entry.string(mk::kCodecId, mk::kCodecVobSub);
  entry.binary(mk::kCodecPrivate,
               ByteView(reinterpret_cast<const uint8_t*>(codec_private.data()), codec_private.size()));
  return entry;
}

// The plan's units in time order (a stable order among the tracks at one time), without those
// Matroska cannot place.
std::vector<Block> blocks_in_time_order(const ExportPlan& plan, std::vector<LeftOutUnit>* left_out) {
  std::vector<Block> blocks;
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    const PlannedTrack& track = plan.tracks[t];
    for (size_t u = 0; u < track.units.size(); ++u) {
      const PlannedUnit& unit = track.units[u];
      if (unit.start_ms < 0) {
        left_out->push_back(
            LeftOutUnit{track.substream, unit.entry, unit.start_ms, "starts before 0 ms, where Matroska has no time"});
        continue;
      }
      // What the reader would refuse is not written.
      if (!fits_timeline_ms(unit.start_ms)) {
        left_out->push_back(LeftOutUnit{track.substream, unit.entry, unit.start_ms,
                                        "starts beyond " + std::to_string(kMaxTimelineMs) + " ms, the timeline's end"});
        continue;
      }
      blocks.push_back(Block{unit.start_ms, static_cast<uint32_t>(t), static_cast<uint32_t>(u)});
    }
  }
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const Block& a, const Block& b) { return a.start_ms < b.start_ms; });
  return blocks;
}

double duration_of(const ExportPlan& plan) {
  int64_t end = 0;
  for (const PlannedTrack& track : plan.tracks) {
    for (const PlannedUnit& unit : track.units) {
      // A unit shown to the end has no length to add and counts by its start alone: units at 1000
      // for 2000 ms and at 2500 to the end give 3000.
      const int64_t last = unit.duration_ms == kShownToTheEnd ? unit.start_ms : unit.start_ms + unit.duration_ms;
      end = std::max(end, last);
    }
  }
  return static_cast<double>(end);
}

Error failure_of(const platform::File& out) {
  Status status = out.status();
  // The fallback makes sure the caller gets an error even when the file's status has recorded
  // none.
  return status.ok() ? Error{out.path(), -1, "write failed"} : status.error();
}

bool write_bytes(platform::File& out, const EbmlWriter& element) {
  return out.write(element.bytes().data(), element.length());
}

// Overwrites `bytes` at `position` and goes back to the end.
bool patch(platform::File& out, int64_t position, const ByteBuilder& bytes) {
  // The new bytes must be as many as the placeholder had, since they overwrite in place. A failed
  // seek ends the chain before anything is written at the wrong position.
  return out.seek(position, platform::SeekOrigin::kBegin) && out.write(bytes.bytes().data(), bytes.size()) &&
         out.seek(0, platform::SeekOrigin::kEnd);
}

}  // namespace

Result<MatroskaWritten> write_matroska(SubpictureSource& source, const ExportPlan& plan, platform::File& out,
                                       const char* progress_text) {
  MatroskaWritten written;
  written.track_units.assign(plan.tracks.size(), 0);
  EbmlWriter head;
  EbmlWriter ebml;
  ebml.uint(mk::kEbmlVersion, kEbmlVersion)
      .uint(mk::kEbmlReadVersion, kEbmlVersion)
      .uint(mk::kEbmlMaxIdLength, kMaxIdLength)
      .uint(mk::kEbmlMaxSizeLength, kMaxSizeLength)
      .string(mk::kDocType, kDocType)
      .uint(mk::kDocTypeVersion, kDocTypeVersion)
      .uint(mk::kDocTypeReadVersion, kDocTypeReadVersion);
  head.master(mk::kEbmlHeader, ebml);
  const int64_t segment_size_at = static_cast<int64_t>(head.length() + kSegmentIdBytes);
  head.open_sized(mk::kSegment, 0);
  const uint64_t segment_data = head.length();

  // Info and Tracks are known now; the SeekHead before them has a fixed size, its Cues
  // position is filled in at the end.
  EbmlWriter info;
  {
    EbmlWriter fields;
    fields.uint(mk::kTimestampScale, kMsTimestampScale)
        .string(mk::kMuxingApp, kApplication)
        .string(mk::kWritingApp, kApplication)
        .float64(mk::kDuration, duration_of(plan));
    info.master(mk::kInfo, fields);
  }
  EbmlWriter tracks;
  {
    const std::string codec_private = std::string(kVobSubFirstLine) + "\n" + vobsub_header(source, plan.palette);
    EbmlWriter entries;
    for (size_t t = 0; t < plan.tracks.size(); ++t) {
      entries.master(mk::kTrackEntry,
                     track_entry(plan.tracks[t], t + 1, static_cast<int>(t) == plan.default_track, codec_private));
    }
    tracks.master(mk::kTracks, entries);
  }
  auto seek_head = [](uint64_t info_at, uint64_t tracks_at, uint64_t cues_at) {
    EbmlWriter seeks;
    const std::pair<uint32_t, uint64_t> targets[] = {
        {mk::kInfo, info_at}, {mk::kTracks, tracks_at}, {mk::kCues, cues_at}};
    for (const auto& [element, at] : targets) {
      EbmlWriter seek;
      EbmlWriter id;
      id.id(element);
      seek.binary(mk::kSeekId, id.view()).uint_fixed(mk::kSeekPosition, at, kPatchableSizeBytes);
      seeks.master(mk::kSeek, seek);
    }
    EbmlWriter element;
    element.master(mk::kSeekHead, seeks);
    return element;
  };
  const uint64_t seek_head_size = seek_head(0, 0, 0).length();
  const EbmlWriter seeks = seek_head(seek_head_size, seek_head_size + info.length(), 0);
  // The Cues position is the SeekHead's last field.
  const int64_t cues_position_at = static_cast<int64_t>(segment_data + seek_head_size - kPatchableSizeBytes);
  if (!write_bytes(out, head) || !write_bytes(out, seeks) || !write_bytes(out, info) || !write_bytes(out, tracks)) {
    return failure_of(out);
  }

  const std::vector<Block> blocks = blocks_in_time_order(plan, &written.left_out);
  // The CuePoints so far, as they are written at the end: those of a Cluster are added once
  // it is written, and so its position known.
  EbmlWriter points;
  std::vector<CueEntry> cues;  // of the Cluster being filled
  const int remembered = source.selected_substream();
  EbmlWriter cluster;  // the children of the cluster being filled
  int64_t cluster_time = 0;
  auto flush_cluster = [&]() {
    if (cluster.length() == 0) return true;
    const uint64_t at = static_cast<uint64_t>(out.tell()) - segment_data;
    for (const CueEntry& cue : cues) {
      EbmlWriter positions;
      positions.uint(mk::kCueTrack, cue.track_number)
          .uint(mk::kCueClusterPosition, at)
          .uint(mk::kCueRelativePosition, cue.relative_position);
      EbmlWriter point;
      point.uint(mk::kCueTime, static_cast<uint64_t>(cue.time)).master(mk::kCueTrackPositions, positions);
      points.master(mk::kCuePoint, point);
    }
    cues.clear();
    EbmlWriter whole;
    whole.master(mk::kCluster, cluster);
    cluster = EbmlWriter();
    return write_bytes(out, whole);
  };
  size_t done = 0;
  for (const Block& block : blocks) {
    if (!report_writing(source, progress_text, done, blocks.size())) {
      written.stopped = true;
      break;
    }
    ++done;
    const PlannedTrack& track = plan.tracks[block.track];
    const PlannedUnit& unit = track.units[block.unit];
    Result<std::vector<uint8_t>> bytes = read_planned_unit(source, track, unit);
    if (!bytes) {
      written.left_out.push_back(
          LeftOutUnit{track.substream, unit.entry, unit.start_ms, "cannot be read: " + bytes.error().message()});
      continue;
    }
    if (cluster.length() != 0 &&
        (block.start_ms - cluster_time > kLongestBlockOffset || cluster.length() >= kClusterBytes)) {
      if (!flush_cluster()) break;
    }
    if (cluster.length() == 0) {
      cluster_time = block.start_ms;
      cluster.uint(mk::kClusterTimestamp, static_cast<uint64_t>(cluster_time));
    }
    const uint64_t track_number = block.track + 1;
    ByteBuilder data;
    data.u8(0x80 | static_cast<uint32_t>(track_number));  // a one-byte track number: at most 32 tracks
    data.be16(static_cast<uint32_t>(block.start_ms - cluster_time) & 0xFFFF).u8(kBlockFlagsNone);
    data.bytes(bytes->data(), bytes->size());
    EbmlWriter group;
    group.binary(mk::kBlock, data.view());
    if (unit.duration_ms != kShownToTheEnd) group.uint(mk::kBlockDuration, static_cast<uint64_t>(unit.duration_ms));
    cues.push_back(CueEntry{block.start_ms, track_number, cluster.length()});
    cluster.master(mk::kBlockGroup, group);
    ++written.units;
    ++written.track_units[block.track];
  }
  source.select_substream(remembered);
  if (written.stopped) return written;
  flush_cluster();

  const uint64_t cues_at = static_cast<uint64_t>(out.tell()) - segment_data;
  EbmlWriter cues_head;  // the points follow it as they are, not copied into one element
  cues_head.id(mk::kCues).size(points.length());
  write_bytes(out, cues_head);
  write_bytes(out, points);

  const uint64_t segment_end = static_cast<uint64_t>(out.tell());
  ByteBuilder segment_size;
  put_patchable_size(segment_size, segment_end - segment_data);
  ByteBuilder cues_position;
  cues_position.be_bytes(cues_at, kPatchableSizeBytes);
  const bool patched = patch(out, segment_size_at, segment_size) && patch(out, cues_position_at, cues_position);
  NORVIX_TRY(out.status());
  if (!patched) return Error{out.path(), -1, "cannot go back to fill in the segment's size"};
  return written;
}

}  // namespace norvix::mux
