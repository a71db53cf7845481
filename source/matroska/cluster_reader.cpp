/*
 * Walks the children of one Cluster and turns the wanted tracks' blocks into entries of the found
 * frames. The Cluster's time, once met, is the base for the blocks after it. A block, bare or
 * inside a BlockGroup, is matched to a track by its number and split where it is laced; each frame
 * is then recorded by file position, size and time. Trouble goes one of two ways: what can be
 * stepped over is noted as damage and reading goes on, anything else is returned as an error and
 * ends the walk.
 */
#include "source/matroska/cluster_reader.h"

#include <algorithm>
#include <string>

#include "source/common/ticks.h"
#include "source/matroska/block_time.h"
#include "source/matroska/lacing.h"
#include "source/matroska/matroska_ids.h"

namespace norvix::matroska {
namespace {

using ebml::ElementHeader;

// A block's head: track number (at most 8 bytes), 16-bit time, flags.
constexpr size_t kBlockHeadRoom = ebml::kMaxSizeLength + 3;

}  // namespace

// The EBML header and the Segment stand above the Segment's children, yet they count too: either
// can follow a Cluster of unknown size, as where a second Segment begins.
bool is_top_level(uint32_t id) {
  switch (id) {
    case kCluster:
    case kCues:
    case kTags:
    case kInfo:
    case kTracks:
    case kSeekHead:
    case kChapters:
    case kAttachments:
    case kEbmlHeader:
    case kSegment:
      return true;
    default:
      return false;
  }
}

Result<int64_t> ClusterReader::read(const ElementHeader& cluster, uint64_t timestamp_scale) {
  timestamp_scale_ = timestamp_scale;
  int64_t cluster_time = 0;
  int64_t pos = cluster.data_offset;
  const int64_t end = cluster.end();
  while (pos < end) {
    if (cluster.unknown_size) {
      Result<uint32_t> id = reader_.peek_id(pos, end);
      if (!id) return id.error();
      // The position returned is in front of the foreign element, so the caller can read its
      // header itself. In a Cluster of known size no ID is tested and the size ends the loop.
      if (is_top_level(*id)) return pos;
    }
    Result<ElementHeader> e = reader_.read_header(pos, end);
    if (!e) return e.error();
    pos = e->end();
    switch (e->id) {
      case kClusterTimestamp: {
        Result<uint64_t> v = reader_.read_unsigned(*e);
        if (!v) return v.error();
        // A value past INT64_MAX would turn negative in the cast, so it is refused first. The
        // trial conversion's ticks are dropped: it shows that the time fits, which also keeps the
        // later sum with a block's 16-bit time from overflowing.
        if (*v > static_cast<uint64_t>(INT64_MAX) || !block_ticks(static_cast<int64_t>(*v), timestamp_scale_)) {
          return reader_.error_at(e->offset, "the Cluster's time " + std::to_string(*v) + " x " +
                                                 std::to_string(timestamp_scale_) + " ns lies beyond the timeline");
        }
        cluster_time = static_cast<int64_t>(*v);
        break;
      }
      case kSimpleBlock:
        NORVIX_TRY(read_block(*e, cluster_time));
        break;
      case kBlockGroup:
        NORVIX_TRY(read_block_group(*e, cluster_time));
        break;
      case kBlock:
        note_damage(reader_.error_at(e->offset, "a Block outside a BlockGroup"));
        break;
      default:
        // Data of unknown size reaches to the Cluster's end here, so passing over it would
        // silently drop the blocks behind it.
        if (e->unknown_size)
          return reader_.error_at(e->offset, "element " + ebml::id_text(e->id) + " has an unknown size");
        break;
    }
  }
  return pos;
}

Status ClusterReader::read_block_group(const ElementHeader& group, int64_t cluster_time) {
  bool has_block = false;
  for (int64_t p = group.data_offset; p < group.end();) {
    Result<ElementHeader> b = reader_.read_header(p, group.end());
    if (!b) return b.error();
    if (b->id == kBlock) {
      has_block = true;
      NORVIX_TRY(read_block(*b, cluster_time));
    }
    p = b->end();
  }
  if (!has_block) note_damage(reader_.error_at(group.offset, "a BlockGroup without a Block"));
  return success();
}

int ClusterReader::language_of_track(uint64_t number) const {
  for (size_t k = 0; k < tracks_.size(); ++k) {
    if (tracks_[k].number == number) return static_cast<int>(k);
  }
  return -1;
}

Status ClusterReader::read_block(const ElementHeader& block, int64_t cluster_time) {
  // The view lies in the reader's window, so the track number, time and flags are all taken from
  // it before read_bytes below reuses that window.
  Result<ByteView> head =
      reader_.view(block.data_offset, static_cast<size_t>(std::min<int64_t>(block.size, kBlockHeadRoom)));
  if (!head) return head.error();
  ebml::Vint track;
  if (!ebml::read_vint(*head, ebml::kMaxSizeLength, &track))
    return reader_.error_at(block.offset, "a block without a valid track number");
  const int language = language_of_track(track.value);
  if (language < 0) return success();  // another track's: passed over by its size
  const size_t time_at = static_cast<size_t>(track.length);
  if (!head->contains(time_at, 3)) return reader_.error_at(block.offset, "a block too short for its head");
  // The block's own time is signed: 0xFFFE in a Cluster at 1000 gives 998.
  const int64_t time = cluster_time + static_cast<int16_t>(head->be16(time_at));
  const uint8_t lacing = head->u8(time_at + 2) & kLacingMask;
  const int64_t frames_at = block.data_offset + static_cast<int64_t>(time_at) + 3;
  const int64_t frames_size = block.end() - frames_at;
  if (frames_size > static_cast<int64_t>(kMaxFrameSize)) {
    return reader_.error_at(
        block.offset, std::string(lacing == kLacingNone ? "a subtitle frame" : "a laced subtitle block") + " of " +
                          std::to_string(frames_size) + " bytes");
  }
  const size_t k = static_cast<size_t>(language);
  if (lacing == kLacingNone) {
    add_frame(block, k, frames_at, static_cast<uint32_t>(frames_size), time, 0);
    return success();
  }
  // The lace sizes stand in front of the frames: the whole block is read to split it.
  laced_.resize(static_cast<size_t>(frames_size));
  NORVIX_TRY(reader_.read_bytes(frames_at, laced_.data(), laced_.size()));
  Result<Laces> laces = split_laces(ByteView(laced_.data(), laced_.size()), lacing);
  if (!laces) return reader_.error_at(block.offset, laces.error().what);
  int64_t offset = frames_at + static_cast<int64_t>(laces->first_at);
  // With frames_at 500, first_at 3 and sizes 100 and 120, the frames lie at 503 and 603. An empty
  // lace adds no entry but still counts in the index, so later laces keep their times.
  for (size_t i = 0; i < laces->sizes.size(); ++i) {
    add_frame(block, k, offset, laces->sizes[i], time, static_cast<uint32_t>(i));
    offset += laces->sizes[i];
  }
  return success();
}

void ClusterReader::add_frame(const ElementHeader& block, size_t language, int64_t at, uint32_t size, int64_t time,
                              uint32_t lace_index) {
  if (size == 0) return;  // nothing to show: no unit
  const uint64_t lace_ns = tracks_[language].default_duration_ns;
  const std::optional<int64_t> ticks = block_ticks(time, timestamp_scale_, lace_index, lace_ns);
  if (!ticks) {
    std::string what = "the block's time " + std::to_string(time) + " x " + std::to_string(timestamp_scale_) + " ns";
    if (lace_index > 0) {
      what += " + " + std::to_string(lace_index) + " x " + std::to_string(lace_ns) + " ns (its frame " +
              std::to_string(lace_index) + ")";
    }
    note_damage(reader_.error_at(block.offset, what + " lies beyond the timeline"));
    return;
  }
  // Both lists grow together, so one index finds a frame's entry and its size. For example, tick
  // 93003 is stored as 1033 ms and 33 ticks past it.
  found_.entries[language].push_back({at, floor_ms(*ticks), ticks_past_ms(*ticks)});
  found_.sizes[language].push_back(size);
}

}  // namespace norvix::matroska
