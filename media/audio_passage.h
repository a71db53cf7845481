#pragma once
// The title's audio stream on its way into the output: each packet waits until the place of
// its cell on the output's timeline is known (the cell's first picture fixes it), then goes
// out at that place, copied as the disc has it where the container carries the codec, else
// decoded and encoded to AAC.

#include <cstdint>
#include <limits>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "media/av_codec.h"
#include "media/cell_timeline.h"
#include "media/output_container.h"
#include "media/video_input.h"
#include "platform/result.h"

struct AVStream;

namespace norvix::media {

// The part of the run's timeline (in ticks) that the output holds: audio placed before `from`
// or at `to` and after is left out, the rest goes out shifted by `from`. Where the output's
// first frame is not known yet, `from` is empty and it lies at `floor` or after; audio at
// `hold` or after waits (for the pictures that decide whether it is in). Once the run of
// pictures is `closed`, a cell without a picture lies past its end.
struct AudioWindow {
  std::optional<int64_t> from = 0;
  int64_t floor = 0;
  int64_t hold = std::numeric_limits<int64_t>::max();
  int64_t to = std::numeric_limits<int64_t>::max();
  bool closed = false;
};

class AacTranscoder;
class PcmUnwrapper;

class AudioPassage {
 public:
  AudioPassage();
  ~AudioPassage();
  AudioPassage(const AudioPassage&) = delete;
  AudioPassage& operator=(const AudioPassage&) = delete;

  // Adds the track for `input` (a stream of the title, its packets in its own time base) to
  // `output`, before the output's header is written. With `lpcm_as_pcm`, the disc's LPCM goes
  // out as plain PCM samples, unchanged, where the container carries them (Matroska), instead
  // of AAC. Failures name `file`.
  Status open(AVStream* input, OutputContainer& output, const AudioTrackNames& names, const std::string& file,
              bool lpcm_as_pcm = false);
  // Marks the track as the one a player picks first.
  void set_default(bool is_default);

  // The codec the track is written in, as libavcodec names it.
  const std::string& codec_name() const { return codec_name_; }
  // Whether the audio is encoded to AAC because the container cannot carry it as it is.
  bool encoded() const { return transcoder_ != nullptr; }
  // Where the last packet written ends on the output's timeline, in ticks; -1 before one.
  int64_t end_ticks() const { return end_ticks_; }
  // The language the track is named by.
  const std::string& language() const { return language_; }
  // Whether a packet placed at `ticks` or later has been passed (written or left out).
  bool reached(int64_t ticks) const { return last_seen_ >= ticks; }

  // A packet of the input stream read from `cell`; the passage keeps its own reference.
  Status queue(const AVPacket* packet, int cell);

  // Writes the waiting packets whose cells have their place on `timeline`, those `window`
  // holds. At the end (`final`: nothing waits any more) the cells without pictures go where the
  // run of pictures ends, after `frames` frames, and what the encoder holds is written out.
  Status pass(CellTimeline& timeline, OutputContainer& output, bool final, int64_t frames,
              const AudioWindow& window = {});

 private:
  struct Waiting {
    PacketPtr packet;
    int cell = 0;
  };

  AVStream* input_ = nullptr;
  AVStream* stream_ = nullptr;
  std::string file_;
  std::string codec_name_;
  std::string language_;
  int64_t last_seen_ = std::numeric_limits<int64_t>::min();
  std::deque<Waiting> waiting_;
  int64_t last_input_pts_;
  int64_t last_input_duration_ = 0;
  int64_t last_placed_ = -1;
  int64_t end_ticks_ = -1;
  std::unique_ptr<AacTranscoder> transcoder_;
  std::unique_ptr<PcmUnwrapper> pcm_;
};

}  // namespace norvix::media
