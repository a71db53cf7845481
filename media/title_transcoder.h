#pragma once
// A DVD title, or a video file of another kind, made into one video file: demultiplexed and
// its pictures decoded by libavformat/libavcodec, deinterlaced where asked, the subtitles drawn
// into them by a drawing step (the command line's filter host) where it says it draws, encoded
// from the decoder's own YUV, and written with the audio streams asked for into Matroska or MP4.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/picture_drawing.h"
#include "media/remux_job.h"
#include "media/title_reader.h"
#include "media/video_encoder.h"
#include "platform/file.h"
#include "platform/result.h"

namespace norvix::media {

// Where the pictures come from: a DVD title's VOB files, or one video file of another kind.
enum class InputKind { kDvdTitle, kVideoFile };

// An audio stream to carry. Of a DVD title: by its stream id (see kVideoStreamId for the ids),
// named as the IFO names it. Of a video file: by `choice` (see FileAudio), named as its tags say.
// An optional stream the input does not carry is left out.
struct AudioRequest {
  int stream_id = -1;
  std::string choice;
  bool optional = false;
  std::string language;  // as the container names it: ISO 639-2, may be empty
  std::string title;
};

struct VideoJob {
  InputKind input = InputKind::kDvdTitle;
  std::vector<std::string> files;  // the VOB sequence in playing order, or the one video file
  std::vector<AudioRequest> audio;
  // Width and height 0: the decoded size; a rate numerator of 0: the video stream's own rate.
  VideoEncoding video;
  // A DVD title's cells: bytes of the files taken as one, in the order its chain plays them;
  // only they are read. Empty: the files whole, in their order.
  std::vector<ByteSpan> cells;
  // A DVD title's chapters: where each begins in the bytes read (the cells one after the other,
  // or the files taken as one), ascending; each becomes a chapter of the output, "Chapter 01"
  // on, from its first picture. A video file's chapters are its own.
  std::vector<int64_t> chapter_offsets;
  // The display aspect of the picture, e.g. 4:3 or 16:9; 0:0 for the one the file states.
  int aspect_numerator = 4;
  int aspect_denominator = 3;
  // A video file whose subtitles are drawn from another file: their times count from the
  // video's start, not from its timeline's 0.
  bool subtitles_apart = false;
  // The part of the input made into the output: the frames the drawing times from
  // `start_ticks` to before `end_ticks` (-1: to the end), or chapters first_chapter to
  // last_chapter (from 1; 0: all). Subtitles are drawn at the input's times, so that one shown
  // when the part starts is drawn from its first frame on.
  int64_t start_ticks = 0;
  int64_t end_ticks = -1;
  int first_chapter = 0;
  int last_chapter = 0;
  // libavfilter's bwdif on every picture before the subtitles are drawn.
  bool deinterlace = false;
  // A DVD title's subtitle tracks written as they are beside the drawn ones (Matroska only),
  // their times on the drawing's timeline; those of a part shifted and cut with it.
  std::vector<RemuxSubtitleTrack> soft_subtitles;
};

// Frames done and the share of the input read; false stops the job.
using JobProgress = std::function<bool(int64_t frames, double fraction)>;

struct AudioWritten {
  std::string codec;     // the codec written, as libavcodec names it
  std::string language;  // as the track is named
  bool encoded = false;  // re-encoded to AAC because the container cannot carry it
};

struct VideoReport {
  int64_t frames = 0;
  int64_t length = 0;  // the time the frames fill, in frames: more than `frames` where a file has gaps
  int width = 0;
  int height = 0;
  int aspect_numerator = 0;
  int aspect_denominator = 0;
  int rate_numerator = 0;
  int rate_denominator = 1;
  bool stopped = false;
  std::vector<AudioWritten> audio;
  bool audio_missing = false;  // an optional audio stream the input does not carry
  int chapters = 0;            // chapters written: those whose bytes or later ones hold pictures
  int64_t soft_subtitle_units = 0;
};

// Runs the job into `output` (open for writing), a file that will be named `output_name`
// (its extension picks the container). The output is complete only when the result is a
// report that is not stopped.
Result<VideoReport> make_video(const VideoJob& job, platform::File* output, const std::string& output_name,
                               const Drawing& drawing, const JobProgress& progress);

// libav's messages stay off the terminal: failures come back as results.
void quiet_libav();

}  // namespace norvix::media
