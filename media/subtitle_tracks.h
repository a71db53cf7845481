#pragma once
// VobSub tracks written beside the video: each unit's bytes as the disc has them, at its start
// with its duration, its track named and flagged as the job says. A unit goes out once the
// video has come to its time, so that the muxer holds little to interleave.

#include <cstdint>
#include <limits>
#include <vector>

#include "media/output_container.h"
#include "media/remux_job.h"
#include "platform/result.h"

struct AVStream;

namespace norvix::media {

// The part of the subtitles' timeline that the output holds, in ticks: a unit shown before
// `from` is left out, one shown when `from` comes starts at the output's start for what is left
// of it, one that starts at `to` or later is left out and one that lasts past it is cut there;
// the rest goes out shifted by `from`.
struct SubtitleWindow {
  int64_t from = 0;
  int64_t to = std::numeric_limits<int64_t>::max();
};

class SubtitleTracks {
 public:
  // Adds a stream to `output` for each track, before the output's header is written; the
  // tracks must outlive the writing.
  Status open(const std::vector<RemuxSubtitleTrack>& tracks, OutputContainer& output);

  // Writes every unit that starts before `until` ticks of the subtitles' timeline.
  Status write_until(int64_t until, OutputContainer& output, const SubtitleWindow& window = {});

  int64_t written() const { return written_; }

 private:
  const std::vector<RemuxSubtitleTrack>* tracks_ = nullptr;
  std::vector<AVStream*> streams_;
  std::vector<size_t> next_;
  int64_t written_ = 0;
};

}  // namespace norvix::media
