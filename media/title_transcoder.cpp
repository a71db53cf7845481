#include "media/title_transcoder.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "media/audio_passage.h"
#include "media/av_codec.h"
#include "media/av_status.h"
#include "media/cell_timeline.h"
#include "media/chapter_marks.h"
#include "media/encoding_stage.h"
#include "media/output_container.h"
#include "media/title_input.h"

namespace norvix::media {
namespace {
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};

// The decoded picture as the encoder takes it: its own buffers where it is yuv420p at the
// output size (with none of the decoder's frame types or side data), else scaled and
// converted with the scaler settings ffmpeg's command line uses.
class PictureIntake {
 public:
  ~PictureIntake() { sws_freeContext(scaler_); }
  Result<FramePtr> take(const AVFrame* decoded, int width, int height) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return make_error("out of memory");
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    const bool same = decoded->format == AV_PIX_FMT_YUV420P && decoded->width == width && decoded->height == height;
    // A picture in buffers the decoder does not count references to is copied: it may reuse them.
    if (same && decoded->buf[0] == nullptr) {
      if (av_frame_get_buffer(frame.get(), 0) < 0 || av_frame_copy(frame.get(), decoded) < 0) {
        return make_error("out of memory");
      }
      return frame;
    }
    if (same) {
      for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = decoded->data[i];
        frame->linesize[i] = decoded->linesize[i];
        if (decoded->buf[i] == nullptr) continue;
        frame->buf[i] = av_buffer_ref(decoded->buf[i]);
        if (frame->buf[i] == nullptr) return make_error("out of memory");
      }
      return frame;
    }
    if (av_frame_get_buffer(frame.get(), 0) < 0) return make_error("out of memory");
    scaler_ =
        sws_getCachedContext(scaler_, decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
                             width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return make_error("cannot scale the decoded pictures");
    sws_scale(scaler_, decoded->data, decoded->linesize, 0, decoded->height, frame->data, frame->linesize);
    return frame;
  }

 private:
  SwsContext* scaler_ = nullptr;
};

SourceVideo source_video(const AVStream& stream) {
  const AVCodecParameters& p = *stream.codecpar;
  return SourceVideo{p.width,           p.height,   stream.r_frame_rate.num, stream.r_frame_rate.den, p.color_space,
                     p.color_primaries, p.color_trc};
}

// The encoder opened for `video` and its stream added to `output`.
Result<AVStream*> open_video_output(const VideoEncoding& video, OutputContainer& output, VideoEncoder& encoder,
                                    const std::string& output_name) {
  if (Status started = encoder.open(video); !started.ok()) return Error{output_name, -1, started.error().what};
  if (!output.takes(encoder.context()->codec_id)) {
    return Error{output_name, -1,
                 std::string("this container cannot carry ") + avcodec_get_name(encoder.context()->codec_id) +
                     " video (Matroska, .mkv, can)"};
  }
  AVStream* stream = output.add_stream();
  if (stream == nullptr) return make_error("out of memory");
  if (avcodec_parameters_from_context(stream->codecpar, encoder.context()) < 0) return make_error("out of memory");
  stream->time_base = encoder.context()->time_base;
  stream->sample_aspect_ratio = encoder.context()->sample_aspect_ratio;
  stream->avg_frame_rate = encoder.context()->framerate;
  return stream;
}

// Chapter k from its first frame to the next one's (the last to the video's end), named as
// players list them: "Chapter 01" on.
Status write_chapters(const std::vector<int64_t>& first_frames, const CellTimeline& timeline, int64_t frames,
                      OutputContainer& output) {
  for (size_t k = 0; k < first_frames.size(); ++k) {
    const int64_t end = k + 1 < first_frames.size() ? first_frames[k + 1] : frames;
    char name[32];
    std::snprintf(name, sizeof name, "Chapter %02zu", k + 1);
    NORVIX_TRY(output.add_chapter(timeline.frame_ticks(first_frames[k]), timeline.frame_ticks(end), name));
  }
  return success();
}
}  // namespace

void quiet_libav() { av_log_set_level(AV_LOG_QUIET); }

Result<TitleReport> make_title_video(const TitleJob& job, platform::File* output_file, const std::string& output_name,
                                     const Drawing& drawing, const JobProgress& progress) {
  TitleInput input;
  NORVIX_TRY(input.open(job.files, job.audio_stream_id, job.audio_optional));
  const std::string& file = input.first_path();
  Result<CodecPtr> opened = open_decoder(input.video(), file);
  if (!opened) return opened.error();
  CodecPtr decoder = std::move(*opened);

  OutputContainer output;
  NORVIX_TRY(output.open(output_name, output_file));
  Result<VideoEncoding> planned =
      plan_encoding(job.video, source_video(*input.video()), job.aspect_numerator, job.aspect_denominator);
  if (!planned) return Error{file, -1, planned.error().what};
  VideoEncoding& video = *planned;
  video.global_header = output.wants_global_header();
  VideoEncoder encoder;
  Result<AVStream*> video_out = open_video_output(video, output, encoder, output_name);
  if (!video_out) return video_out.error();

  std::optional<AudioPassage> audio;
  if (input.audio() != nullptr) {
    audio.emplace();
    NORVIX_TRY(audio->open(input.audio(), output, AudioTrackNames{job.audio_language, job.audio_title}, file));
  }
  NORVIX_TRY(output.write_header());

  PictureIntake intake;
  PictureDrawing painter;
  CellTimeline timeline(video.rate_numerator, video.rate_denominator);
  ChapterMarks chapters(job.chapter_offsets);
  const AVRational encoder_base = encoder.context()->time_base;
  EncodingStage stage(encoder);
  if (std::optional<Error> failed = stage.failure()) return *failed;
  auto write_video = [&]() -> Status {
    for (PacketPtr& packet : stage.take_packets()) {
      NORVIX_TRY(output.write(packet.get(), *video_out, encoder_base.num, encoder_base.den));
    }
    return success();
  };

  TitleReport report;
  report.audio_missing = job.audio_stream_id >= 0 && input.audio() == nullptr;
  report.width = video.width;
  report.height = video.height;
  PacketPtr packet(av_packet_alloc());
  FramePtr picture(av_frame_alloc());
  if (!packet || !picture) return make_error("out of memory");

  // Takes every picture the decoder has ready through drawing and encoding.
  auto take_pictures = [&]() -> Result<bool> {
    for (;;) {
      const int code = avcodec_receive_frame(decoder.get(), picture.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) return av_failure(file, "cannot decode the video", code);
      const int cell = static_cast<int>(picture->reordered_opaque);
      const int64_t stamp = picture->pts;
      timeline.on_picture(cell, report.frames,
                          stamp == AV_NOPTS_VALUE
                              ? std::nullopt
                              : std::optional<int64_t>(av_rescale_q(stamp, input.video()->time_base, kTickBase)));
      chapters.on_picture(picture->pkt_pos, report.frames);
      Result<FramePtr> taken = intake.take(picture.get(), video.width, video.height);
      av_frame_unref(picture.get());
      if (!taken) return taken.error();
      FramePtr frame = std::move(*taken);
      const FrameArea area =
          drawing.area(report.frames, video.width, video.height, video.rate_numerator, video.rate_denominator);
      if (!area.empty()) {
        // The decoder may still predict from the picture's buffers: the drawing goes on a copy.
        if (av_frame_make_writable(frame.get()) < 0) return make_error("out of memory");
        NORVIX_TRY(
            painter.draw(frame.get(), area, drawing.draw, report.frames, video.rate_numerator, video.rate_denominator));
      }
      if (Status queued = stage.submit(std::move(frame), report.frames); !queued.ok()) {
        return Error{output_name, -1, queued.error().what};
      }
      NORVIX_TRY(write_video());
      ++report.frames;
      if (!progress(report.frames, input.fraction_read())) return false;
    }
  };

  for (;;) {
    Result<bool> got = input.next(packet.get());
    if (!got) return got.error();
    if (!*got) break;
    const int cell = input.cell();
    if (packet->stream_index == input.video()->index) {
      decoder->reordered_opaque = cell;
      const int code = avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      // A damaged picture is skipped, as a player skips it.
      if (code < 0 && code != AVERROR_INVALIDDATA) return av_failure(file, "cannot decode the video", code);
      Result<bool> going = take_pictures();
      if (!going) return going.error();
      if (!*going) {
        report.stopped = true;
        return report;
      }
    } else {
      Status queued = audio->queue(packet.get(), cell);
      av_packet_unref(packet.get());
      NORVIX_TRY(queued);
    }
    if (audio) NORVIX_TRY(audio->pass(timeline, output, false, report.frames));
  }
  avcodec_send_packet(decoder.get(), nullptr);
  Result<bool> going = take_pictures();
  if (!going) return going.error();
  if (!*going) {
    report.stopped = true;
    return report;
  }
  if (report.frames == 0) return Error{file, -1, "the title has no picture that decodes"};
  if (Status encoded = stage.finish(); !encoded.ok()) return Error{output_name, -1, encoded.error().what};
  NORVIX_TRY(write_video());
  if (audio) {
    NORVIX_TRY(audio->pass(timeline, output, true, report.frames));
    report.audio_codec = audio->codec_name();
    report.audio_encoded = audio->encoded();
  }
  NORVIX_TRY(write_chapters(chapters.first_frames(), timeline, report.frames, output));
  report.chapters = static_cast<int>(chapters.first_frames().size());
  NORVIX_TRY(output.finish());
  return report;
}

}  // namespace norvix::media
