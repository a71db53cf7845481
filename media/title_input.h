#pragma once
// The title demultiplexed by libavformat straight from its VOB files: the video stream and
// the audio streams asked for, each packet with the cell it came from. Its pictures are drawn
// at their place in the one run of frames the cells make, whatever their clocks do.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/title_reader.h"
#include "media/video_input.h"
#include "platform/result.h"

struct AVFormatContext;
struct AVIOContext;

namespace norvix::media {

// The stream id libavformat gives a DVD stream: the PES stream id (0x1E0 video, 0x1C0 + n
// MPEG audio) or, inside private stream 1, the substream id (0x80 + n AC-3, 0x88 + n DTS,
// 0xA0 + n LPCM).
constexpr int kVideoStreamId = 0x1E0;

// An audio stream of the title to carry: its id (above); an optional one the title does not
// carry is left out, any other is an error naming it.
struct TitleAudio {
  int stream_id = -1;
  bool optional = false;
  AudioTrackNames names;
};

class TitleInput : public VideoInput {
 public:
  TitleInput();
  ~TitleInput() override;
  TitleInput(const TitleInput&) = delete;
  TitleInput& operator=(const TitleInput&) = delete;

  // Opens the files as one MPEG-2 program stream with the audio streams asked for; the
  // chapters begin at `chapter_offsets`, bytes into the files taken as one, ascending.
  Status open(const std::vector<std::string>& paths, const std::vector<TitleAudio>& audio,
              std::vector<int64_t> chapter_offsets = {});
  // The same over only the title's cells `spans` of the files, in the order given (see
  // TitleReader): the cell of a packet is then its span, and `chapter_offsets` count the bytes
  // of the spans one after the other.
  Status open(const std::vector<std::string>& paths, const std::vector<ByteSpan>& spans,
              const std::vector<TitleAudio>& audio, std::vector<int64_t> chapter_offsets = {});

  AVStream* video() const override { return video_; }
  const std::vector<AVStream*>& audio() const override { return audio_; }
  const std::vector<AudioTrackNames>& audio_names() const override { return audio_names_; }

  Result<bool> next(AVPacket* packet) override;
  int cell() const override { return last_cell_; }
  // The share of the title's bytes read so far.
  double fraction_read() const override;
  const std::string& path() const override { return first_path_; }
  // Frame `index` of the run, at the video's rate.
  PictureTime picture_time(int64_t index, std::optional<int64_t> stamp_ticks, int rate_numerator,
                           int rate_denominator) override;
  const std::vector<int64_t>& chapter_starts() const override { return chapter_offsets_; }
  // The picture's byte position in the files.
  int64_t chapter_position(const AVFrame& picture, const PictureTime& time) const override;

 private:
  static int read_packet(void* opaque, uint8_t* buffer, int size);
  // Opens the reader's stream with the video and the audio streams asked for.
  Status open_streams(const std::vector<TitleAudio>& audio);
  static int64_t seek_to(void* opaque, int64_t offset, int whence);

  TitleReader reader_;
  std::string first_path_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVStream* video_ = nullptr;
  std::vector<AVStream*> audio_;
  std::vector<AudioTrackNames> audio_names_;
  std::vector<int64_t> chapter_offsets_;
  // The cell of each stream's last packet, by stream index.
  std::vector<int> stream_cells_;
  int last_cell_ = 0;
};

}  // namespace norvix::media
