#pragma once
// A DVD title made into one video file: its VOB files demultiplexed and its pictures decoded
// by libavformat/libavcodec, the subtitles drawn into them by a drawing step (the command
// line's filter host) where it says it draws, encoded from the decoder's own YUV, and written
// with one audio stream of the title into Matroska or MP4.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/picture_drawing.h"
#include "media/video_encoder.h"
#include "platform/file.h"
#include "platform/result.h"

namespace norvix::media {

struct TitleJob {
  std::vector<std::string> files;  // the VOB sequence, in playing order
  // The audio stream to carry (see kVideoStreamId for the ids), -1 for none; its language
  // (as the container names it: ISO 639-2, may be empty) and a title for the track.
  int audio_stream_id = -1;
  // The stream was not asked for by name: a title without it is made without audio.
  bool audio_optional = false;
  std::string audio_language;
  std::string audio_title;
  // Width and height 0: the decoded size; a rate numerator of 0: the video stream's own rate.
  VideoEncoding video;
  // Where each chapter of the title begins in the files taken as one, in bytes, ascending;
  // each becomes a chapter of the output, "Chapter 01" on, from its first picture.
  std::vector<int64_t> chapter_offsets;
  // The display aspect of the picture, e.g. 4:3 or 16:9.
  int aspect_numerator = 4;
  int aspect_denominator = 3;
};

// Frames done and the share of the title read; false stops the job.
using JobProgress = std::function<bool(int64_t frames, double fraction)>;

struct TitleReport {
  int64_t frames = 0;
  int width = 0;
  int height = 0;
  bool stopped = false;
  std::string audio_codec;     // the codec the audio was written in; empty without audio
  bool audio_encoded = false;  // re-encoded to AAC because the container cannot carry it
  bool audio_missing = false;  // an optional audio stream the title does not carry
  int chapters = 0;            // chapters written: those whose bytes or later ones hold pictures
};

// Runs the job into `output` (open for writing), a file that will be named `output_name`
// (its extension picks the container). The output is complete only when the result is a
// report that is not stopped.
Result<TitleReport> make_title_video(const TitleJob& job, platform::File* output, const std::string& output_name,
                                     const Drawing& drawing, const JobProgress& progress);

// libav's messages stay off the terminal: failures come back as results.
void quiet_libav();

}  // namespace norvix::media
