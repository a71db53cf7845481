#pragma once
// The VobSub pair: NAME.sub, an MPEG-2 program stream of 2048-byte packs that carry each unit
// in private stream 1 packets of its substream, and NAME.idx, the text that gives the frame
// size, the palette, the languages and each unit's time and place in the .sub.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mux/export_plan.h"
#include "platform/file.h"
#include "platform/result.h"
#include "source/common/byte_view.h"
#include "source/common/source_kind.h"
#include "source/common/subpicture_source.h"
#include "source/vobsub/vobsub_index.h"

namespace norvix::mux {

// "size: 720x576" (when the source knows its size) and "palette: rrggbb, ..." lines of the
// source: what every reader of the pair needs besides the units (and what a Matroska S_VOBSUB
// track carries as its private data), after the first line.
std::string vobsub_header(const SubpictureSource& source,
                          const std::array<uint32_t, SubpictureSource::kPaletteSize>& palette);

// A time as the .idx writes it: HH:MM:SS:mmm, "-" in front when negative.
std::string vobsub_time(int64_t ms);

struct VobSubWritten {
  std::string index_text;             // the whole .idx
  size_t units = 0;                   // units written
  std::vector<size_t> track_units;    // of them, those of each track of the plan
  std::vector<LeftOutUnit> left_out;  // besides those of the plan: units the index cannot time
  // Why the index cannot hold the units (it would outgrow what the reader reads); empty when it can.
  std::string index_full;
};

// Writes units into the .sub as the plan takes them (see UnitTaker), track after track, each
// unit's bytes unchanged in the packs of its substream with its start as the PTS of its first
// packet; the .idx text names each unit's pack and its start to the millisecond, with no delay
// or offset left to apply. What the reader would refuse is not written: a unit whose start is
// beyond the timeline is left out, and where the index would grow beyond `max_index_bytes`
// (the reader's bound) the writing stops before that unit and `index_full` says so.
class VobSubWriter {
 public:
  explicit VobSubWriter(platform::File& sub, int64_t max_index_bytes = kMaxVobSubIndexBytes)
      : sub_(sub), max_index_bytes_(max_index_bytes), sub_bytes_(sub.tell()) {}

  // One planned unit of plan track `track`. False when the .sub cannot be written or the
  // index is full: the writing stops there.
  bool add(const SubpictureSource& source, const ExportPlan& plan, size_t track, const PlannedUnit& unit,
           const std::vector<uint8_t>& bytes);
  // The .idx of what was written, once the plan is complete; an error when a write failed.
  Result<VobSubWritten> finish(const SubpictureSource& source, const ExportPlan& plan);

 private:
  // The text before the first unit line: the header and an id line per track but the units.
  void start(const SubpictureSource& source, const ExportPlan& plan);
  // Writes the packs made so far; false when the write fails.
  bool flush();

  platform::File& sub_;
  int64_t max_index_bytes_;
  bool started_ = false;
  std::string header_;
  std::vector<std::string> unit_lines_;  // per plan track
  int64_t index_bytes_ = 0;              // of the whole text so far
  int64_t sub_bytes_;                    // written to the .sub
  ByteBuilder pending_;                  // packs not yet written
  VobSubWritten written_;
};

}  // namespace norvix::mux
