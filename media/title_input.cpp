/*
 * Lets libavformat demultiplex what a TitleReader delivers and passes on the packets of the chosen
 * streams. Each open() fills reader_, then open_streams() builds the I/O context, opens the
 * demuxer and picks the streams; next() needs an open that succeeded. libavformat pulls its bytes
 * through read_packet() and seek_to(), which find the object by the `this` pointer given to the
 * context. A read error passes through libavformat as a bare code, so a failing call looks at the
 * reader's own failure first.
 */
#include "media/title_input.h"

#include <algorithm>
#include <cstdio>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "media/av_status.h"

namespace norvix::media {
namespace {
// libavformat reads in runs of whole packs.
constexpr int kReadBufferSize = 32 * 2048;

// How far the video stream is searched for a packet that shows what it holds.
constexpr int kSniffPackets = 256;
// A JPEG picture starts with its start-of-image marker and the next marker's first byte.
constexpr uint8_t kJpegStart[] = {0xFF, 0xD8, 0xFF};

std::string hex_id(int id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", id);
  return text;
}

// What a video stream that libavformat did not recognise holds, named from its first bytes.
std::string unknown_video_content(AVFormatContext* format, int stream_index) {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return "data";
  std::string content = "no data";
  // The packets read here are used up, which does no harm because the caller fails the open right
  // after. With no video packet of any size among them, the answer stays "no data".
  for (int n = 0; n < kSniffPackets && av_read_frame(format, packet) >= 0; ++n) {
    const bool video = packet->stream_index == stream_index && packet->size > 0;
    if (video) {
      const auto size = static_cast<size_t>(packet->size);
      if (size >= sizeof kJpegStart && std::equal(kJpegStart, kJpegStart + sizeof kJpegStart, packet->data)) {
        content = "MJPEG (JPEG pictures)";
      } else {
        char bytes[32];
        // A packet shorter than four bytes shows 00 for those it lacks.
        std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X", packet->data[0], size > 1 ? packet->data[1] : 0,
                      size > 2 ? packet->data[2] : 0, size > 3 ? packet->data[3] : 0);
        content = std::string("data libavformat does not recognise (starting ") + bytes + ")";
      }
    }
    av_packet_unref(packet);
    // `video` was worked out before the packet was released, so the test does not touch freed
    // data.
    if (video) break;
  }
  av_packet_free(&packet);
  return content;
}
}  // namespace

TitleInput::TitleInput() = default;

// The demuxer goes first because it still refers to io_, which custom I/O leaves to the caller to
// free. The buffer is freed through io_->buffer, not a saved pointer, since libavformat may have
// replaced the one it was given. Null pointers pass through, so an open that failed halfway is
// cleaned up too.
TitleInput::~TitleInput() {
  avformat_close_input(&format_);
  if (io_ != nullptr) av_freep(&io_->buffer);
  avio_context_free(&io_);
}

// libavformat wants AVERROR_EOF at the end, not a count of 0. The reader's -1 becomes EIO, and the
// path and cause stay in reader_.failure().
int TitleInput::read_packet(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<TitleInput*>(opaque);
  const int got = self->reader_.read(buffer, size);
  if (got < 0) return AVERROR(EIO);
  return got == 0 ? AVERROR_EOF : got;
}

int64_t TitleInput::seek_to(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<TitleInput*>(opaque);
  TitleReader& reader = self->reader_;
  // AVSEEK_FORCE is a flag that may be added to `whence`, so it is masked off before the choice.
  // AVSEEK_SIZE asks for the length and must not move the reader.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return reader.size();
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += reader.position();
      break;
    case SEEK_END:
      // From the end the offset is normally negative: -2048 in a stream of 10000 bytes lands at
      // 7952.
      offset += reader.size();
      break;
    default:
      return AVERROR(EINVAL);
  }
  return reader.seek(offset) ? offset : AVERROR(EINVAL);
}

Status TitleInput::open(const std::vector<std::string>& paths, const std::vector<TitleAudio>& audio,
                        std::vector<int64_t> chapter_offsets) {
  chapter_offsets_ = std::move(chapter_offsets);
  NORVIX_TRY(reader_.open(paths));
  return open_streams(audio);
}

Status TitleInput::open(const std::vector<std::string>& paths, const std::vector<ByteSpan>& spans,
                        const std::vector<TitleAudio>& audio, std::vector<int64_t> chapter_offsets) {
  chapter_offsets_ = std::move(chapter_offsets);
  NORVIX_TRY(reader_.open(paths, spans));
  return open_streams(audio);
}

Status TitleInput::open_streams(const std::vector<TitleAudio>& audio) {
  first_path_ = reader_.first_path();
  auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferSize));
  if (buffer == nullptr) return make_error("out of memory");
  // From here the buffer belongs to io_ and the destructor frees it; until then a failure has to
  // free it by hand. The context is for reading, hence no write callback.
  io_ = avio_alloc_context(buffer, kReadBufferSize, 0, this, &TitleInput::read_packet, nullptr, &TitleInput::seek_to);
  if (io_ == nullptr) {
    av_free(buffer);
    return make_error("out of memory");
  }
  format_ = avformat_alloc_context();
  if (format_ == nullptr) return make_error("out of memory");
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The title is read once, front to back: no look at its end for a duration.
  format_->skip_estimate_duration_from_pts = 1;
  // The demuxer is named instead of probed for, and the URL is null because the bytes come from
  // pb.
  const AVInputFormat* program_stream = av_find_input_format("mpeg");
  int code = avformat_open_input(&format_, nullptr, program_stream, nullptr);
  // On failure avformat_open_input frees the context and sets format_ to null, so the destructor
  // does not free it twice.
  if (code < 0) {
    if (reader_.failure()) return *reader_.failure();
    return av_failure(first_path_, "not an MPEG-2 program stream", code);
  }
  // Packets read while looking for stream parameters are kept by libavformat and come out of
  // av_read_frame later, so no pictures are lost from the start.
  code = avformat_find_stream_info(format_, nullptr);
  if (code < 0) {
    if (reader_.failure()) return *reader_.failure();
    return av_failure(first_path_, "cannot read the streams", code);
  }
  auto stream_with_id = [this](int id) -> AVStream* {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      AVStream* stream = format_->streams[i];
      if (stream->id == id && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return stream;
    }
    return nullptr;
  };
  for (unsigned i = 0; i < format_->nb_streams && video_ == nullptr; ++i) {
    AVStream* stream = format_->streams[i];
    if (stream->id == kVideoStreamId && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video_ = stream;
  }
  if (video_ == nullptr) return Error{first_path_, -1, "no MPEG video stream (0x1E0) in the title"};
  if (video_->codecpar->codec_id == AV_CODEC_ID_NONE) {
    return Error{first_path_, -1,
                 "the video stream (0x1E0) holds " + unknown_video_content(format_, video_->index) +
                     "; hardsub takes the MPEG-1 or MPEG-2 video a DVD holds"};
  }
  for (const TitleAudio& asked : audio) {
    // A negative id matches no stream: it is skipped when optional and an error otherwise.
    AVStream* stream = asked.stream_id >= 0 ? stream_with_id(asked.stream_id) : nullptr;
    if (stream == nullptr && !asked.optional) {
      return Error{first_path_, -1, "the title carries no audio stream " + hex_id(asked.stream_id)};
    }
    if (stream == nullptr) continue;
    // Both lists grow together, so one index gives a stream and its names, in the order asked for
    // and not the file's.
    audio_.push_back(stream);
    audio_names_.push_back(asked.names);
  }
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    AVStream* stream = format_->streams[i];
    if (stream != video_ && std::find(audio_.begin(), audio_.end(), stream) == audio_.end()) {
      stream->discard = AVDISCARD_ALL;
    }
  }
  return success();
}

Result<bool> TitleInput::next(AVPacket* packet) {
  for (;;) {
    const int code = av_read_frame(format_, packet);
    if (code == AVERROR_EOF) return false;
    if (code < 0) {
      if (reader_.failure()) return *reader_.failure();
      return av_failure(first_path_, "cannot read the title", code);
    }
    AVStream* stream = packet->stream_index >= 0 && static_cast<unsigned>(packet->stream_index) < format_->nb_streams
                           ? format_->streams[packet->stream_index]
                           : nullptr;
    // The program stream demuxer can add streams while reading, and those were not there when
    // open_streams() set the discard flags, so unwanted packets are filtered here as well.
    if (stream == nullptr || (stream != video_ && std::find(audio_.begin(), audio_.end(), stream) == audio_.end())) {
      av_packet_unref(packet);
      continue;
    }
    // A frame the parser cut from the middle of a packet has no position of its own: it
    // belongs to the cell of the packet before it in its stream.
    if (stream_cells_.size() < format_->nb_streams) stream_cells_.resize(format_->nb_streams, 0);
    int& cell = stream_cells_[static_cast<size_t>(packet->stream_index)];
    // With video last positioned in cell 2 and audio still in cell 1, an audio frame whose pos is
    // -1 gets cell 1. One shared value would give it 2.
    if (packet->pos >= 0) cell = reader_.cell_at(packet->pos);
    last_cell_ = cell;
    return true;
  }
}

// The stamp is ignored because clocks may restart from cell to cell; the running index alone sets
// the place.
PictureTime TitleInput::picture_time(int64_t index, std::optional<int64_t> /*stamp_ticks*/, int rate_numerator,
                                     int rate_denominator) {
  return PictureTime{index, rate_numerator, rate_denominator};
}

// Bytes, to be compared with chapter_starts(), which holds byte offsets too.
int64_t TitleInput::chapter_position(const AVFrame& picture, const PictureTime& /*time*/) const {
  return picture.pkt_pos;
}

// Counts what libavformat has fetched, so it runs a little ahead of the packets returned. An empty
// stream counts as fully read, which avoids a division by zero.
double TitleInput::fraction_read() const {
  return reader_.size() > 0 ? static_cast<double>(reader_.position()) / static_cast<double>(reader_.size()) : 1.0;
}

}  // namespace norvix::media
