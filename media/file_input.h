#pragma once
// A video file that is no DVD title (a Matroska rip, an MP4, a transport stream, ...) read by
// libavformat: its first video stream and the audio streams asked for by number or language.
// Its pictures are drawn at their own time stamps, on the file's timeline.

#include <cstdint>
#include <string>
#include <vector>

#include "media/video_input.h"
#include "platform/result.h"

struct AVFormatContext;

namespace norvix::media {

// An audio stream of the file to carry: "" the first (none where the file has no audio), a
// number counted from 0 among the file's audio streams, or a language as its tag gives it
// (the ISO 639-2 code, the two-letter code or the language's name, any case).
struct FileAudio {
  std::string choice;
};

class FileInput : public VideoInput {
 public:
  FileInput() = default;
  ~FileInput() override;
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  // Opens `path`. Subtitles kept in the file itself (`own_subtitles`) share its timeline as
  // stored; subtitles from another file count from the video's first picture.
  // An audio choice the file does not have is an error that lists its audio streams.
  Status open(const std::string& path, const std::vector<FileAudio>& audio, bool own_subtitles);

  AVStream* video() const override { return video_; }
  const std::vector<AVStream*>& audio() const override { return audio_; }
  const std::vector<AudioTrackNames>& audio_names() const override { return audio_names_; }
  Result<bool> next(AVPacket* packet) override;
  int cell() const override { return 0; }
  double fraction_read() const override;
  const std::string& path() const override { return path_; }
  // The picture's own stamp, less the timeline's origin; a picture without one follows the
  // one before by a frame.
  PictureTime picture_time(int64_t index, std::optional<int64_t> stamp_ticks, int rate_numerator,
                           int rate_denominator) override;
  const std::vector<int64_t>& chapter_starts() const override { return chapter_starts_; }
  // The picture's time, in ticks.
  int64_t chapter_position(const AVFrame& picture, const PictureTime& time) const override;
  std::pair<int, int> display_aspect() const override;
  // The average rate (a container's default duration), where the stream gives one: the rate a
  // codec's time base suggests may be the field rate of interlaced video.
  std::pair<int, int> frame_rate() const override;
  bool seek_before(int64_t ticks) override;

 private:
  Status pick_audio(const std::vector<FileAudio>& audio);

  std::string path_;
  AVFormatContext* format_ = nullptr;
  AVStream* video_ = nullptr;
  std::vector<AVStream*> audio_;
  std::vector<AudioTrackNames> audio_names_;
  std::vector<int64_t> chapter_starts_;
  std::vector<bool> wanted_;  // by stream index
  int64_t origin_ticks_ = 0;
  int64_t size_ = 0;
  std::optional<int64_t> last_ticks_;
};

}  // namespace norvix::media
