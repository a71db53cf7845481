#include "media/title_transcoder.h"

#include <array>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <memory>
#include <optional>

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
#include "media/output_container.h"
#include "media/title_input.h"

namespace norvix::media {
namespace {
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};
// The largest side of a sample aspect fraction.
constexpr int kMaxAspectTerm = 1 << 16;
// Lines of a PAL picture; NTSC has 480.
constexpr int kPalHeight = 576;

// The picture as the drawing step takes it: 32-bit BGRA at the output size, converted with
// the scaler settings ffmpeg's command line uses for -pix_fmt bgra, so that both give the
// same bytes.
class PictureConverter {
 public:
  ~PictureConverter() { sws_freeContext(scaler_); }
  Status convert(const AVFrame* picture, AVFrame* canvas) {
    scaler_ =
        sws_getCachedContext(scaler_, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                             canvas->width, canvas->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return make_error("cannot convert the decoded pictures to BGRA");
    sws_scale(scaler_, picture->data, picture->linesize, 0, picture->height, canvas->data, canvas->linesize);
    return success();
  }

 private:
  SwsContext* scaler_ = nullptr;
};

// The encoder on a thread of its own: while it encodes one frame (and, for the YUV codecs,
// converts it back from BGRA), the next is decoded, converted and drawn. The drawn frames pass
// in a few canvases that go round; the packets made come back in order for the muxer, which
// stays on the calling thread with the audio.
class EncodingStage {
 public:
  EncodingStage(VideoEncoder& encoder, int width, int height) : encoder_(encoder) {
    for (FramePtr& canvas : canvases_) {
      canvas.reset(av_frame_alloc());
      if (!canvas) continue;
      canvas->format = AV_PIX_FMT_BGRA;
      canvas->width = width;
      canvas->height = height;
      if (av_frame_get_buffer(canvas.get(), 0) == 0) free_.push_back(canvas.get());
    }
    if (free_.size() == canvases_.size()) {
      thread_ = std::thread([this] { work(); });
    } else {
      failure_ = make_error("out of memory");
    }
  }
  ~EncodingStage() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      queued_.clear();  // what is not encoded yet is not wanted any more
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  EncodingStage(const EncodingStage&) = delete;
  EncodingStage& operator=(const EncodingStage&) = delete;

  // A canvas to draw the next frame on; null once the encoder failed (see failure()).
  AVFrame* acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || failure_; });
    if (failure_) return nullptr;
    AVFrame* canvas = free_.front();
    free_.pop_front();
    return canvas;
  }
  void submit(AVFrame* canvas, int64_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queued_.push_back({canvas, index});
    }
    changed_.notify_all();
  }
  // The packets made since the last call, in the encoder's order.
  std::vector<PacketPtr> take_packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(made_, {});
  }
  // Encodes what is queued and what the encoder still holds; the thread ends.
  Status finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      draining_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (failure_) return *failure_;
    return success();
  }
  const std::optional<Error>& failure() const { return failure_; }

 private:
  struct Queued {
    AVFrame* canvas;
    int64_t index;
  };

  void work() {
    const VideoEncoder::PacketSink keep = [this](AVPacket* packet) -> Status {
      PacketPtr copy(av_packet_clone(packet));
      if (!copy) return make_error("out of memory");
      std::lock_guard<std::mutex> lock(mutex_);
      made_.push_back(std::move(copy));
      return success();
    };
    for (;;) {
      Queued next{};
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return closing_ || draining_ || !queued_.empty(); });
        if (closing_) return;
        if (queued_.empty()) break;  // draining, and everything is encoded
        next = queued_.front();
        queued_.pop_front();
      }
      Status encoded = encoder_.encode(next.canvas->data[0], next.canvas->linesize[0], next.index, keep);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(next.canvas);
        if (!encoded.ok()) failure_ = encoded.error();
      }
      changed_.notify_all();
      if (!encoded.ok()) return;
    }
    Status drained = encoder_.finish(keep);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!drained.ok()) failure_ = drained.error();
  }

  static constexpr size_t kCanvasCount = 3;
  VideoEncoder& encoder_;
  std::array<FramePtr, kCanvasCount> canvases_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AVFrame*> free_;
  std::deque<Queued> queued_;
  std::vector<PacketPtr> made_;
  std::optional<Error> failure_;
  bool closing_ = false;
  bool draining_ = false;
  std::thread thread_;
};

void describe_colors(const AVCodecParameters& source, int height, VideoEncoding* video) {
  // DVD video is BT.601; the source says which variant unless it leaves it out.
  const bool pal = height == kPalHeight;
  video->color_space = source.color_space != AVCOL_SPC_UNSPECIFIED ? source.color_space
                                                                   : (pal ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M);
  video->color_primaries = source.color_primaries != AVCOL_PRI_UNSPECIFIED
                               ? source.color_primaries
                               : (pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M);
  video->color_transfer = source.color_trc;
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
                                     const DrawFrame& draw, const JobProgress& progress) {
  TitleInput input;
  NORVIX_TRY(input.open(job.files, job.audio_stream_id, job.audio_optional));
  const std::string& file = input.first_path();
  Result<CodecPtr> opened = open_decoder(input.video(), file);
  if (!opened) return opened.error();
  CodecPtr decoder = std::move(*opened);

  OutputContainer output;
  NORVIX_TRY(output.open(output_name, output_file));
  VideoEncoding video = job.video;
  const AVCodecParameters& source = *input.video()->codecpar;
  if (video.width <= 0 || video.height <= 0) {
    video.width = source.width;
    video.height = source.height;
  }
  if (video.width <= 0 || video.height <= 0) return Error{file, -1, "the video's size is not known"};
  if (video.rate_numerator <= 0) {
    const AVRational rate = input.video()->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return Error{file, -1, "the video's frame rate is not known"};
    video.rate_numerator = rate.num;
    video.rate_denominator = rate.den;
  }
  // Display aspect x height / width: the shape of one pixel.
  av_reduce(&video.sample_aspect_numerator, &video.sample_aspect_denominator,
            static_cast<int64_t>(job.aspect_numerator) * video.height,
            static_cast<int64_t>(job.aspect_denominator) * video.width, kMaxAspectTerm);
  describe_colors(source, source.height, &video);
  video.global_header = output.wants_global_header();
  VideoEncoder encoder;
  if (Status started = encoder.open(video); !started.ok()) return Error{output_name, -1, started.error().what};
  if (!output.takes(encoder.context()->codec_id)) {
    return Error{output_name, -1,
                 std::string("this container cannot carry ") + avcodec_get_name(encoder.context()->codec_id) +
                     " video (Matroska, .mkv, can)"};
  }
  AVStream* video_out = output.add_stream();
  if (video_out == nullptr) return make_error("out of memory");
  if (avcodec_parameters_from_context(video_out->codecpar, encoder.context()) < 0) return make_error("out of memory");
  video_out->time_base = encoder.context()->time_base;
  video_out->sample_aspect_ratio = encoder.context()->sample_aspect_ratio;
  video_out->avg_frame_rate = encoder.context()->framerate;

  std::optional<AudioPassage> audio;
  if (input.audio() != nullptr) {
    audio.emplace();
    NORVIX_TRY(audio->open(input.audio(), output, AudioTrackNames{job.audio_language, job.audio_title}, file));
  }
  NORVIX_TRY(output.write_header());

  PictureConverter converter;
  CellTimeline timeline(video.rate_numerator, video.rate_denominator);
  ChapterMarks chapters(job.chapter_offsets);
  const AVRational encoder_base = encoder.context()->time_base;
  EncodingStage stage(encoder, video.width, video.height);
  if (stage.failure()) return *stage.failure();
  auto write_video = [&]() -> Status {
    for (PacketPtr& packet : stage.take_packets()) {
      NORVIX_TRY(output.write(packet.get(), video_out, encoder_base.num, encoder_base.den));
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
      AVFrame* canvas = stage.acquire();
      if (canvas == nullptr) return Error{output_name, -1, stage.failure()->what};
      Status converted = converter.convert(picture.get(), canvas);
      av_frame_unref(picture.get());
      NORVIX_TRY(converted);
      draw(FrameToDraw{canvas->data[0], canvas->linesize[0], canvas->width, canvas->height, report.frames,
                       video.rate_numerator, video.rate_denominator});
      stage.submit(canvas, report.frames);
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
