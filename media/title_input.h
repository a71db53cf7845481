#pragma once
// The title demultiplexed by libavformat straight from its VOB files: the video stream and,
// when asked for, one audio stream, each packet with the cell it came from.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/title_reader.h"
#include "platform/result.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace norvix::media {

// The stream id libavformat gives a DVD stream: the PES stream id (0x1E0 video, 0x1C0 + n
// MPEG audio) or, inside private stream 1, the substream id (0x80 + n AC-3, 0x88 + n DTS,
// 0xA0 + n LPCM).
constexpr int kVideoStreamId = 0x1E0;

class TitleInput {
 public:
  TitleInput();
  ~TitleInput();
  TitleInput(const TitleInput&) = delete;
  TitleInput& operator=(const TitleInput&) = delete;

  // Opens the files as one MPEG-2 program stream. `audio_stream_id` is the id above, or -1
  // for no audio; an id the title does not carry is an error naming it, unless
  // `audio_optional`: then there is no audio.
  Status open(const std::vector<std::string>& paths, int audio_stream_id, bool audio_optional = false);
  // Opens the title's cells `spans` of the files (see TitleReader) as one program stream,
  // with every audio stream of `audio_stream_ids` that the files carry: audio_streams() holds
  // one entry per id, null for an id the title does not carry.
  Status open(const std::vector<std::string>& paths, const std::vector<ByteSpan>& spans,
              const std::vector<int>& audio_stream_ids);

  AVStream* video() const { return video_; }
  AVStream* audio() const { return audio_; }
  const std::vector<AVStream*>& audio_streams() const { return audio_streams_; }

  // The next packet of the video or the audio stream into `packet`; false at the end.
  Result<bool> next(AVPacket* packet);
  // The cell of the packet next() gave last.
  int cell() const { return last_cell_; }
  // Its entry in audio_streams(); -1 for a video packet.
  int audio_index() const { return last_audio_; }
  // The share of the title's bytes read so far, 0..1.
  double fraction_read() const;
  const std::string& first_path() const { return first_path_; }

 private:
  static int read_packet(void* opaque, uint8_t* buffer, int size);
  // Opens the reader's stream with the video and the audio streams of `audio_stream_ids`.
  Status open_streams(const std::vector<int>& audio_stream_ids);
  static int64_t seek_to(void* opaque, int64_t offset, int whence);

  TitleReader reader_;
  std::string first_path_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
  std::vector<AVStream*> audio_streams_;
  // libavformat's stream index -> entry of audio_streams_, -1 for the others.
  std::vector<int> audio_of_index_;
  int video_cell_ = 0;
  std::vector<int> audio_cells_;
  int last_cell_ = 0;
  int last_audio_ = -1;
};

}  // namespace norvix::media
