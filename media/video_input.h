#pragma once
// Where a job's pictures and audio come from: a DVD title's VOB files, or a video file of any
// kind libavformat reads. The transcoder takes the packets of the one video stream and of the
// audio streams asked for, in the order they are stored, whatever the input.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "source/common/ticks.h"

struct AVFrame;
struct AVPacket;
struct AVStream;

namespace norvix::media {

// The time the drawing step draws a picture at, as the host gives a frame its time: frame
// `number` of a stream of rate_numerator / rate_denominator frames a second.
struct PictureTime {
  int64_t number = 0;
  int rate_numerator = 1;
  int rate_denominator = 1;
};

// The time of a PictureTime in 90 kHz ticks, rounded down as the host rounds it (a frame
// before 0 too).
inline int64_t picture_ticks(const PictureTime& time) {
  if (time.rate_numerator <= 0 || time.rate_denominator <= 0) return 0;
  const int64_t scaled = time.number * time.rate_denominator * kTicksPerSecond;
  const int64_t whole = scaled / time.rate_numerator;
  return whole * time.rate_numerator > scaled ? whole - 1 : whole;
}

// How the output names an audio track: an ISO 639-2 language (may be empty) and a title.
struct AudioTrackNames {
  std::string language;
  std::string title;
};

class VideoInput {
 public:
  virtual ~VideoInput() = default;

  virtual AVStream* video() const = 0;
  // The audio streams asked for that the input carries, in the order they were asked for,
  // and the name of each one's track.
  virtual const std::vector<AVStream*>& audio() const = 0;
  virtual const std::vector<AudioTrackNames>& audio_names() const = 0;

  // The next packet of the video or of one of the audio streams into `packet`; false at the end.
  virtual Result<bool> next(AVPacket* packet) = 0;
  // The run of the input whose clock goes on without a restart that the packet next() gave
  // last belongs to: a DVD title's cell; 0 throughout a file.
  virtual int cell() const = 0;
  // The share of the input read so far, 0..1.
  virtual double fraction_read() const = 0;
  virtual const std::string& path() const = 0;

  // Picture `index` of the decoded run, stamped `stamp_ticks` (its own time stamp in ticks,
  // when it has one), of a video of `rate_numerator / rate_denominator` frames a second: the
  // time the subtitles are drawn at.
  virtual PictureTime picture_time(int64_t index, std::optional<int64_t> stamp_ticks, int rate_numerator,
                                   int rate_denominator) = 0;

  // Where the input's chapters begin, ascending, in the measure chapter_position() gives.
  virtual const std::vector<int64_t>& chapter_starts() const = 0;
  // Where a decoded picture lies in that measure (-1: not known).
  virtual int64_t chapter_position(const AVFrame& picture, const PictureTime& time) const = 0;

  // The display aspect the input states for its pictures, reduced; 0:0 where it states none.
  virtual std::pair<int, int> display_aspect() const { return {0, 0}; }
  // The frame rate the input states, where it knows it better than the video stream's guess;
  // 0:0 otherwise.
  virtual std::pair<int, int> frame_rate() const { return {0, 0}; }
  // Moves the reading to shortly before `ticks` (in the measure picture_time() gives), where
  // the input can; false where it reads on from where it is.
  virtual bool seek_before(int64_t /*ticks*/) { return false; }
};

}  // namespace norvix::media
