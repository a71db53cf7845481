#include "media/title_transcoder.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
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
#include "media/deinterlacer.h"
#include "media/encoding_stage.h"
#include "media/file_input.h"
#include "media/output_container.h"
#include "media/subtitle_tracks.h"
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

// Which pictures of the decoded run the output holds: by the time they are drawn at, or by
// the chapter they belong to (the count of chapters begun at or before them).
class RunWindow {
 public:
  enum class Place { kBefore, kInside, kAfter };
  explicit RunWindow(const VideoJob& job) : job_(job) {}
  bool by_chapters() const { return job_.first_chapter > 0; }
  // Whether the output ends before the input does.
  bool has_end() const { return by_chapters() || job_.end_ticks >= 0; }
  Place place(int64_t ticks, size_t chapter) const {
    if (by_chapters()) {
      if (chapter < static_cast<size_t>(job_.first_chapter)) return Place::kBefore;
      return chapter > static_cast<size_t>(job_.last_chapter) ? Place::kAfter : Place::kInside;
    }
    if (ticks < job_.start_ticks) return Place::kBefore;
    return job_.end_ticks >= 0 && ticks >= job_.end_ticks ? Place::kAfter : Place::kInside;
  }

 private:
  const VideoJob& job_;
};

// The chapters, each from where its first picture went in the output (0 for one begun before
// the output's first frame, `end` for one begun after its last) to where the next one's went
// (the last to the output's `end`), named as players list them: "Chapter 01" on. A chapter of
// no frame of the output is left out.
Result<int> write_chapters(const std::vector<int64_t>& places, int64_t end, const CellTimeline& timeline,
                           OutputContainer& output) {
  int written = 0;
  for (size_t k = 0; k < places.size(); ++k) {
    const int64_t begin = places[k];
    const int64_t until = k + 1 < places.size() ? places[k + 1] : end;
    if (until <= begin) continue;
    char name[32];
    std::snprintf(name, sizeof name, "Chapter %02d", written + 1);
    NORVIX_TRY(output.add_chapter(timeline.frame_ticks(begin), timeline.frame_ticks(until), name));
    ++written;
  }
  return written;
}

// The input the job names, open.
Result<std::unique_ptr<VideoInput>> open_input(const VideoJob& job) {
  if (job.files.empty()) return make_error("no input file");
  if (job.input == InputKind::kDvdTitle) {
    std::vector<TitleAudio> audio;
    for (const AudioRequest& asked : job.audio) {
      audio.push_back(TitleAudio{asked.stream_id, asked.optional, AudioTrackNames{asked.language, asked.title}});
    }
    auto title = std::make_unique<TitleInput>();
    if (job.cells.empty()) {
      NORVIX_TRY(title->open(job.files, audio, job.chapter_offsets));
    } else {
      NORVIX_TRY(title->open(job.files, job.cells, audio, job.chapter_offsets));
    }
    return std::unique_ptr<VideoInput>(std::move(title));
  }
  std::vector<FileAudio> audio;
  for (const AudioRequest& asked : job.audio) {
    // An optional request is the file's first stream, where it has one.
    audio.push_back(FileAudio{asked.optional ? std::string() : asked.choice});
  }
  auto file = std::make_unique<FileInput>();
  NORVIX_TRY(file->open(job.files.front(), audio, !job.subtitles_apart));
  return std::unique_ptr<VideoInput>(std::move(file));
}
}  // namespace

// The log level is global to the process, so this silences libav for all its users in the program.
void quiet_libav() { av_log_set_level(AV_LOG_QUIET); }

Result<VideoReport> make_video(const VideoJob& job, platform::File* output_file, const std::string& output_name,
                               const Drawing& drawing, const JobProgress& progress) {
  Result<std::unique_ptr<VideoInput>> opened_input = open_input(job);
  if (!opened_input) return opened_input.error();
  VideoInput& input = **opened_input;
  const std::string& file = input.path();
  const size_t chapter_count = input.chapter_starts().size();
  if (job.first_chapter > 0 && static_cast<size_t>(job.last_chapter) > chapter_count) {
    return Error{file, -1,
                 "there is no chapter " + std::to_string(job.last_chapter) + ": the " +
                     (job.input == InputKind::kDvdTitle ? "title" : "file") + " has " + std::to_string(chapter_count) +
                     " chapters"};
  }
  Result<CodecPtr> opened = open_decoder(input.video(), file);
  if (!opened) return opened.error();
  CodecPtr decoder = std::move(*opened);

  OutputContainer output;
  NORVIX_TRY(output.open(output_name, output_file));
  int aspect_numerator = job.aspect_numerator;
  int aspect_denominator = job.aspect_denominator;
  if (aspect_numerator <= 0 || aspect_denominator <= 0) {
    std::tie(aspect_numerator, aspect_denominator) = input.display_aspect();
  }
  SourceVideo source = source_video(*input.video());
  if (const auto [numerator, denominator] = input.frame_rate(); numerator > 0) {
    source.rate_numerator = numerator;
    source.rate_denominator = denominator;
  }
  if (aspect_numerator <= 0 || aspect_denominator <= 0) {
    aspect_numerator = source.width;
    aspect_denominator = source.height;
  }
  Result<VideoEncoding> planned = plan_encoding(job.video, source, aspect_numerator, aspect_denominator);
  if (!planned) return Error{file, -1, planned.error().what};
  VideoEncoding& video = *planned;
  video.global_header = output.wants_global_header();
  VideoEncoder encoder;
  Result<AVStream*> video_out = open_video_output(video, output, encoder, output_name);
  if (!video_out) return video_out.error();

  // One passage for each audio stream asked for, in the order asked.
  std::vector<std::unique_ptr<AudioPassage>> audio;
  for (size_t k = 0; k < input.audio().size(); ++k) {
    audio.push_back(std::make_unique<AudioPassage>());
    NORVIX_TRY(audio.back()->open(input.audio()[k], output, input.audio_names()[k], file));
  }
  SubtitleTracks soft_subtitles;
  if (!job.soft_subtitles.empty()) {
    if (std::string(output_format_for(output_name)) != "matroska") {
      return Error{output_name, -1, "soft subtitle tracks need a Matroska output (.mkv)"};
    }
    NORVIX_TRY(soft_subtitles.open(job.soft_subtitles, output));
    // Which streams a player picks first is the job's, not the muxer's guess: the video and the
    // first audio track, and no subtitle track beside the burnt one.
    NORVIX_TRY(output.set_option("default_mode", "passthrough"));
    (*video_out)->disposition |= AV_DISPOSITION_DEFAULT;
    if (!audio.empty()) audio.front()->set_default(true);
  }
  NORVIX_TRY(output.write_header());

  const RunWindow window(job);
  const int64_t seek_ticks =
      window.by_chapters() ? input.chapter_starts()[static_cast<size_t>(job.first_chapter) - 1] : job.start_ticks;
  if (seek_ticks > 0) input.seek_before(seek_ticks);

  PictureIntake intake;
  PictureDrawing painter;
  std::optional<Deinterlacer> deinterlacer;
  if (job.deinterlace) deinterlacer.emplace();
  std::deque<std::pair<PictureTime, int64_t>> deinterlacing;  // the pictures inside it: times and places
  CellTimeline timeline(video.rate_numerator, video.rate_denominator);
  ChapterMarks chapters(input.chapter_starts());
  const AVRational encoder_base = encoder.context()->time_base;
  EncodingStage stage(encoder);
  if (std::optional<Error> failed = stage.failure()) return *failed;
  // The soft subtitles' part: where the output's first frame lies on the drawing's timeline, to
  // its end (a title's frames only: its subtitles are on the frames' timeline).
  std::optional<int64_t> first_ticks;  // the output's first frame's place on the run's timeline
  auto subtitle_window = [&](int64_t frames) {
    SubtitleWindow part;
    part.from = first_ticks.value_or(0);
    part.to = part.from + timeline.frame_ticks(frames);
    return part;
  };
  int64_t frames_written = 0;  // the output's frames up to the last one written
  auto write_video = [&]() -> Status {
    for (PacketPtr& packet : stage.take_packets()) {
      // The encoder counts one frame a tick.
      if (packet->pts != AV_NOPTS_VALUE) frames_written = std::max(frames_written, packet->pts + 1);
      NORVIX_TRY(output.write(packet.get(), *video_out, encoder_base.num, encoder_base.den));
    }
    // The units the frames written so far have reached, cut where a part given by its times
    // ends (one given by chapters ends where its last chapter does, known at the end).
    if (first_ticks) {
      const SubtitleWindow part = subtitle_window(frames_written);
      SubtitleWindow cut{part.from};
      if (job.end_ticks >= 0) cut.to = job.end_ticks;
      NORVIX_TRY(soft_subtitles.write_until(part.to, output, cut));
    }
    return success();
  };

  VideoReport report;
  report.audio_missing = input.audio().size() < job.audio.size();
  report.width = video.width;
  report.height = video.height;
  report.aspect_numerator = aspect_numerator;
  report.aspect_denominator = aspect_denominator;
  report.rate_numerator = video.rate_numerator;
  report.rate_denominator = video.rate_denominator;
  PacketPtr packet(av_packet_alloc());
  FramePtr picture(av_frame_alloc());
  if (!packet || !picture) return make_error("out of memory");

  // A title's frames go out one after the other, whatever its clocks do; a video file's go
  // where their own stamps put them, so that a frame the file lacks stays a gap and the audio
  // stays with the pictures.
  const bool by_stamps = job.input == InputKind::kVideoFile;
  int64_t decoded = 0;                  // pictures decoded: the run's frames
  int64_t latest = 0;                   // where the last of them lies on the run's timeline, in ticks
  std::optional<int64_t> first;         // the run's frame that is the output's first
  int64_t end = 0;                      // the output's length in frames: its last frame's place + 1
  std::vector<int64_t> chapter_places;  // where each chapter's first picture went in the output
  bool ended = false;                   // the output's last frame is past
  // Where the output stands on the run's timeline, for the audio.
  auto audio_window = [&](bool final) {
    AudioWindow placing;
    const int64_t reached = by_stamps ? latest : timeline.frame_ticks(decoded);
    if (first_ticks) {
      placing.from = *first_ticks;
    } else {
      placing.from.reset();
      placing.floor = reached;
    }
    // An output that ends before the input does holds the audio up to its last frame: audio
    // beyond the pictures decoded so far waits for them.
    if (window.has_end()) {
      if (!final && !ended) placing.hold = reached;
      if ((ended || final) && first_ticks) {
        placing.to = by_stamps ? *first_ticks + timeline.frame_ticks(end) : timeline.frame_ticks(*first + end);
      }
    }
    placing.closed = ended;
    return placing;
  };

  // A picture of the output drawn and encoded; false once the job is stopped.
  auto encode_picture = [&](const AVFrame* source_picture, const PictureTime& time, int64_t place) -> Result<bool> {
    Result<FramePtr> taken = intake.take(source_picture, video.width, video.height);
    if (!taken) return taken.error();
    FramePtr frame = std::move(*taken);
    const FrameArea area =
        drawing.area(time.number, video.width, video.height, time.rate_numerator, time.rate_denominator);
    if (!area.empty()) {
      // The decoder may still predict from the picture's buffers: the drawing goes on a copy.
      if (av_frame_make_writable(frame.get()) < 0) return make_error("out of memory");
      NORVIX_TRY(
          painter.draw(frame.get(), area, drawing.draw, time.number, time.rate_numerator, time.rate_denominator));
    }
    if (Status queued = stage.submit(std::move(frame), place); !queued.ok()) {
      return Error{output_name, -1, queued.error().what};
    }
    NORVIX_TRY(write_video());
    ++report.frames;
    return progress(report.frames, input.fraction_read());
  };
  auto take_deinterlaced = [&]() -> Result<bool> {
    for (;;) {
      Result<FramePtr> out = deinterlacer->take();
      if (!out) return out.error();
      if (!*out) return true;
      if (deinterlacing.empty()) return make_error("the deinterlacer gave more pictures than it took");
      const auto [time, place] = deinterlacing.front();
      deinterlacing.pop_front();
      Result<bool> going = encode_picture(out->get(), time, place);
      if (!going || !*going) return going;
    }
  };

  // Takes every picture the decoder has ready into the output, or past it.
  auto take_pictures = [&]() -> Result<bool> {
    while (!ended) {
      const int code = avcodec_receive_frame(decoder.get(), picture.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) return av_failure(file, "cannot decode the video", code);
      const int cell = static_cast<int>(picture->reordered_opaque);
      // A stamp beyond the timeline's span (a damaged file's) counts as none.
      std::optional<int64_t> stamp;
      if (picture->pts != AV_NOPTS_VALUE) {
        const int64_t ticks = av_rescale_q(picture->pts, input.video()->time_base, kTickBase);
        if (ticks >= -kMaxTimelineTicks && ticks <= kMaxTimelineTicks) stamp = ticks;
      }
      const int64_t index = decoded++;
      timeline.on_picture(cell, index, stamp);
      // A stamped picture of a file is where its stamp puts it; one without, a frame on.
      latest = !by_stamps                       ? timeline.frame_ticks(index)
               : stamp && timeline.placed(cell) ? timeline.place(cell, *stamp)
               : index > 0                      ? latest + timeline.frame_ticks(1)
                                                : 0;
      const PictureTime time = input.picture_time(index, stamp, video.rate_numerator, video.rate_denominator);
      const size_t chapters_begun = chapters.first_frames().size();
      chapters.on_picture(input.chapter_position(*picture, time), index);
      const RunWindow::Place place = window.place(picture_ticks(time), chapters.first_frames().size());
      int64_t out_place = place == RunWindow::Place::kAfter ? end : 0;
      if (place == RunWindow::Place::kInside) {
        if (!first) {
          first = index;
          first_ticks = latest;
        }
        // The nearest frame to its stamp, after the frame before.
        out_place = by_stamps ? std::max(end, ((latest - *first_ticks) * 2 * video.rate_numerator +
                                               kTicksPerSecond * video.rate_denominator) /
                                                  (2 * kTicksPerSecond * video.rate_denominator))
                              : end;
        end = out_place + 1;
      }
      chapter_places.insert(chapter_places.end(), chapters.first_frames().size() - chapters_begun, out_place);
      if (place != RunWindow::Place::kInside) {
        av_frame_unref(picture.get());
        ended = place == RunWindow::Place::kAfter;
        continue;
      }
      Result<bool> going = true;
      if (deinterlacer) {
        FramePtr held(av_frame_clone(picture.get()));
        av_frame_unref(picture.get());
        if (!held) return make_error("out of memory");
        NORVIX_TRY(deinterlacer->push(std::move(held)));
        deinterlacing.emplace_back(time, out_place);
        going = take_deinterlaced();
      } else {
        going = encode_picture(picture.get(), time, out_place);
        av_frame_unref(picture.get());
      }
      if (!going || !*going) return going;
    }
    return true;
  };

  for (;;) {
    // Past the output's end only the audio that goes with its last frames is still wanted.
    if (ended && std::all_of(audio.begin(), audio.end(), [&](const std::unique_ptr<AudioPassage>& passage) {
          return passage->reached(audio_window(false).to);
        })) {
      break;
    }
    Result<bool> got = input.next(packet.get());
    if (!got) return got.error();
    if (!*got) break;
    const int cell = input.cell();
    if (packet->stream_index == input.video()->index) {
      if (ended) {
        av_packet_unref(packet.get());
        continue;
      }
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
      Status queued = success();
      for (size_t k = 0; k < audio.size(); ++k) {
        if (input.audio()[k]->index == packet->stream_index) queued = audio[k]->queue(packet.get(), cell);
        if (!queued.ok()) break;
      }
      av_packet_unref(packet.get());
      NORVIX_TRY(queued);
    }
    const AudioWindow placing = audio_window(false);
    for (const std::unique_ptr<AudioPassage>& passage : audio) {
      NORVIX_TRY(passage->pass(timeline, output, false, decoded, placing));
    }
  }
  if (!ended) {
    avcodec_send_packet(decoder.get(), nullptr);
    Result<bool> going = take_pictures();
    if (!going) return going.error();
    if (!*going) {
      report.stopped = true;
      return report;
    }
  }
  if (deinterlacer) {
    NORVIX_TRY(deinterlacer->finish());
    Result<bool> going = take_deinterlaced();
    if (!going) return going.error();
    if (!*going) {
      report.stopped = true;
      return report;
    }
  }
  if (report.frames == 0) {
    if (first || window.by_chapters() || job.start_ticks > 0) {
      return Error{file, -1, "no picture that decodes lies in the part asked for"};
    }
    return Error{
        file, -1,
        std::string("the ") + (job.input == InputKind::kDvdTitle ? "title" : "file") + " has no picture that decodes"};
  }
  if (Status encoded = stage.finish(); !encoded.ok()) return Error{output_name, -1, encoded.error().what};
  NORVIX_TRY(write_video());
  const AudioWindow placing = audio_window(true);
  for (const std::unique_ptr<AudioPassage>& passage : audio) {
    NORVIX_TRY(passage->pass(timeline, output, true, decoded, placing));
    report.audio.push_back(AudioWritten{passage->codec_name(), passage->language(), passage->encoded()});
  }
  NORVIX_TRY(soft_subtitles.write_until(std::numeric_limits<int64_t>::max(), output, subtitle_window(end)));
  report.soft_subtitle_units = soft_subtitles.written();
  Result<int> written = write_chapters(chapter_places, end, timeline, output);
  if (!written) return written.error();
  report.chapters = *written;
  report.length = end;
  NORVIX_TRY(output.finish());
  return report;
}

}  // namespace norvix::media
