#pragma once
// The blocks of a Matroska Cluster: each frame of an S_VOBSUB track becomes a unit at its
// block's time (the Cluster's time plus the block's, plus the track's DefaultDuration for each
// lace before it) on the 90 kHz clock; every other track's block is passed over by its size.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "source/common/subpicture_source.h"
#include "source/matroska/ebml_reader.h"
#include "source/matroska/track_entry.h"

namespace norvix::matroska {

// The largest unit is 65535 bytes; compressed or not, no frame of a unit is near this.
constexpr uint32_t kMaxFrameSize = uint32_t{1} << 20;

// What the Clusters hold for each language, in file order (not always time order). An empty
// frame is no unit and is not kept, so every unit kept stands for at least one byte of the file.
struct FoundFrames {
  std::array<std::vector<SubpictureEntry>, SubpictureSource::kSubstreamCount> entries;
  std::array<std::vector<uint32_t>, SubpictureSource::kSubstreamCount> sizes;  // each frame's bytes
};

// Elements that only stand at the Segment's top level: one of them ends a Cluster of unknown
// size, and reading picks up again at one after damage.
bool is_top_level(uint32_t id);

class ClusterReader {
 public:
  // Frames of `tracks` (track k is language k) go into `found`. Damage that reading passes
  // over (a block beyond the timeline, a BlockGroup without a Block) goes into `damage`, unless
  // that holds earlier damage.
  ClusterReader(ebml::Reader& reader, const std::vector<MatroskaTrack>& tracks, FoundFrames& found,
                std::optional<Error>& damage)
      : reader_(reader), tracks_(tracks), found_(found), damage_(damage) {}

  // Reads `cluster`, whose times count `timestamp_scale` ns each: the position after it (for
  // one of unknown size, the first element that cannot be its child). An error for what
  // cannot be passed over; the frames found before it are kept.
  Result<int64_t> read(const ebml::ElementHeader& cluster, uint64_t timestamp_scale);

 private:
  Status read_block(const ebml::ElementHeader& block, int64_t cluster_time);
  Status read_block_group(const ebml::ElementHeader& group, int64_t cluster_time);
  void add_frame(const ebml::ElementHeader& block, size_t language, int64_t at, uint32_t size, int64_t time,
                 uint32_t lace_index);
  int language_of_track(uint64_t number) const;
  void note_damage(Error error) {
    if (!damage_) damage_ = std::move(error);
  }

  ebml::Reader& reader_;
  const std::vector<MatroskaTrack>& tracks_;
  FoundFrames& found_;
  std::optional<Error>& damage_;
  uint64_t timestamp_scale_ = 0;
  std::vector<uint8_t> laced_;  // a laced block's bytes, the buffer kept from block to block
};

}  // namespace norvix::matroska
