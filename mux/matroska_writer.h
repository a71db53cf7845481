#pragma once
// A Matroska file of S_VOBSUB tracks, one per exported stream, and no video: what mkvmerge,
// ffmpeg and players take as subtitles beside a video.

#include <cstdint>
#include <vector>

#include "mux/export_plan.h"
#include "platform/file.h"
#include "platform/result.h"
#include "source/common/subpicture_source.h"

namespace norvix::mux {

struct MatroskaWritten {
  size_t units = 0;
  std::vector<size_t> track_units;    // of them, those of each track of the plan
  std::vector<LeftOutUnit> left_out;  // units Matroska cannot hold or that could not be read again
  bool stopped = false;
};

// Writes `plan` to `out`: the EBML header and one Segment with a SeekHead, Info (ticks of 1 ms,
// the duration), Tracks (per stream: its language in ISO 639-2 and its two-letter tag, the
// default flag for the selected substream, the forced flag for a stream of forced units only, the
// size and palette as the codec's private data), Clusters of BlockGroups (each unit's bytes
// unchanged at its start, with its duration where it has one) in time order, and Cues. A unit
// that starts before 0 ms is left out (Matroska times do not go below 0), and so is one that
// starts beyond the timeline (kMaxTimelineMs), which no reader of ours takes.
Result<MatroskaWritten> write_matroska(SubpictureSource& source, const ExportPlan& plan, platform::File& out,
                                       const char* progress_text);

}  // namespace norvix::mux
