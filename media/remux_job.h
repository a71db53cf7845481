#pragma once
// What a remux of a DVD title is made of, free of libav so that the command line builds it
// before it loads the code that writes it: the title's cells in the order a player plays them,
// each with its place on the title's timeline; the audio streams to copy; the subtitle tracks,
// their units already read from the title; the chapters.

#include <cstdint>
#include <string>
#include <vector>

namespace norvix::media {

// A cell of the title: bytes [first_byte, end_byte) of its VOB files taken as one, starting at
// `start_ticks` on the title's timeline (90 kHz). Its own clock is read from its first
// navigation pack: a time stamp of the cell goes where it lies after that pack's start time.
struct RemuxCell {
  int64_t first_byte = 0;
  int64_t end_byte = 0;
  int64_t start_ticks = 0;
};

// An audio stream of the title (its id as media/title_input.h counts them), named as the
// container names tracks: an ISO 639-2 language (may be empty) and a title.
struct RemuxAudio {
  int stream_id = -1;
  std::string language;
  std::string title;
  bool is_default = false;
};

struct RemuxSubtitleUnit {
  int64_t start_ticks = 0;
  int64_t duration_ticks = -1;  // -1: shown until the next one or the end
  std::vector<uint8_t> bytes;   // the whole subpicture unit, as the disc has it
};

// A VobSub track: its codec private data (the .idx lines a reader needs: "size:", "palette:"),
// its language and name, flags, and its units in time order.
struct RemuxSubtitleTrack {
  std::string language;
  std::string title;
  std::string codec_private;
  bool is_default = false;
  bool forced = false;
  std::vector<RemuxSubtitleUnit> units;
};

struct RemuxJob {
  std::vector<std::string> files;  // the VOB sequence, in its order
  std::vector<RemuxCell> cells;    // in playing order
  std::vector<RemuxAudio> audio;
  std::vector<RemuxSubtitleTrack> subtitles;
  // Where each chapter starts on the title's timeline, ascending; each ends where the next
  // starts, the last where the title ends.
  std::vector<int64_t> chapter_ticks;
  int aspect_numerator = 4;
  int aspect_denominator = 3;
  // The rate of the title's pictures (numerator 0: the video stream's own).
  int rate_numerator = 0;
  int rate_denominator = 1;
};

struct RemuxReport {
  int64_t frames = 0;  // video packets: the title's pictures
  int width = 0;
  int height = 0;
  int64_t duration_ticks = 0;             // where the video ends on the timeline
  std::vector<std::string> audio_codecs;  // per audio track written, as libavcodec names it
  std::vector<int> missing_audio;         // stream ids of the job's the VOB files do not carry
  int64_t subtitle_units = 0;
  int chapters = 0;
  bool stopped = false;
};

}  // namespace norvix::media
