/*
 * Decodes the video of a title, lets a callback draw on each picture, encodes the result and muxes
 * it with the title's audio, copied or turned into AAC. make_title_video reads packets on the
 * calling thread; pictures go through PictureConverter and the callback to EncodingStage, whose
 * own thread encodes them. Finished packets come back to the calling thread, so the container is
 * written from that thread alone. CellTimeline links the two streams: pictures report their cell
 * and frame number to it, and AudioPassage holds audio back until the cell has its place. Streams
 * must be added before the header, and the stage finished before the last audio.
 */
#include "media/title_transcoder.h"

#include <array>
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
#include <libavutil/audio_fifo.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/av_status.h"
#include "media/cell_timeline.h"
#include "media/output_container.h"
#include "media/title_input.h"

namespace norvix::media {
namespace {
// The unit of the timeline: times from the input are rescaled to it before they are placed, and
// copied audio is written in it.
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};
// The largest side of a sample aspect fraction.
constexpr int kMaxAspectTerm = 1 << 16;
// Lines of a PAL picture; NTSC has 480.
constexpr int kPalHeight = 576;
// Bits per second for the whole stream, whatever the number of channels.
constexpr int kAacBitRate = 192000;

// The libav free functions take the address of a pointer, so unique_ptr cannot call them directly;
// each deleter passes the address of its own copy.
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// Finds and starts a decoder from the parameters the demuxer found. `file` serves only for the
// error messages.
Result<CodecPtr> open_decoder(const AVStream* stream, const std::string& file) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr)
    return Error{file, -1, std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id)};
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context) return make_error("out of memory");
  int code = avcodec_parameters_to_context(context.get(), stream->codecpar);
  if (code < 0) return av_failure(file, "cannot set up the decoder", code);
  // Tells the decoder the unit of the packet time stamps; it has no other way to know the stream's
  // time base.
  context->pkt_timebase = stream->time_base;
  // 0 lets libavcodec choose the number of threads. Threaded decoding can hand out pictures
  // several packets late, one more reason why a picture's cell has to travel with its packet.
  context->thread_count = 0;
  code = avcodec_open2(context.get(), codec, nullptr);
  if (code < 0) return av_failure(file, std::string("cannot start the ") + codec->name + " decoder", code);
  return context;
}

// The audio stream on its way out: copied packet by packet, or decoded and encoded to AAC
// where the container cannot carry it. Packets wait until their cell's place is known.
class AudioPassage {
 public:
  // Must run before the container's header is written, since it adds a stream and settles its
  // parameters. Whether the container takes the input codec decides between copying and encoding;
  // encoder_ stays null for a copy, and pass() goes by that.
  Status open(AVStream* input, OutputContainer& output, const TitleJob& job, const std::string& file) {
    input_ = input;
    file_ = file;
    stream_ = output.add_stream();
    if (stream_ == nullptr) return make_error("out of memory");
    if (!job.audio_language.empty()) av_dict_set(&stream_->metadata, "language", job.audio_language.c_str(), 0);
    if (!job.audio_title.empty()) av_dict_set(&stream_->metadata, "title", job.audio_title.c_str(), 0);
    if (output.takes(input->codecpar->codec_id)) {
      const int code = avcodec_parameters_copy(stream_->codecpar, input->codecpar);
      if (code < 0) return av_failure(file, "cannot copy the audio stream's parameters", code);
      // The tag belongs to the input's container format and may mean nothing in the output's; 0
      // leaves the choice to the muxer.
      stream_->codecpar->codec_tag = 0;
      stream_->time_base = kTickBase;
      codec_name_ = avcodec_get_name(input->codecpar->codec_id);
      return success();
    }
    return open_encoder(output);
  }

  const std::string& codec_name() const { return codec_name_; }
  bool encoded() const { return encoder_ != nullptr; }

  // Takes a reference of its own, because the caller unreferences its packet straight after this
  // call.
  void queue(AVPacket* packet, int cell) {
    PacketPtr held(av_packet_clone(packet));
    if (held) waiting_.push_back({std::move(held), cell});
  }

  // Writes the waiting packets whose cells have their place; at the end (`final`) the cells
  // without pictures go where the video ends.
  Status pass(CellTimeline& timeline, OutputContainer& output, bool final, int64_t frames) {
    // Strictly first in, first out: one packet whose cell has no place yet holds back all those
    // behind it, which keeps the audio in order.
    while (!waiting_.empty()) {
      Waiting& next = waiting_.front();
      AVPacket* packet = next.packet.get();
      // Works in the input's time base, before placement: after a packet at 9000 with a duration
      // of 2880, an unstamped one gets 11880.
      if (packet->pts == AV_NOPTS_VALUE) {
        // Between stamped packets a packet follows the one before.
        packet->pts = last_input_pts_ == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : last_input_pts_ + last_input_duration_;
      }
      // Still unstamped means that no stamped packet came before it, so there is nothing to reckon
      // its time from and it is dropped.
      if (packet->pts == AV_NOPTS_VALUE) {
        waiting_.pop_front();
        continue;
      }
      const int64_t pts = av_rescale_q(packet->pts, input_->time_base, kTickBase);
      // Only a decoded picture gives a cell its place while the title is being read, so the packet
      // stays at the front and is tried again on the next call. In the final call no more pictures
      // can come, and the cell is put after the last frame instead.
      if (!timeline.placed(next.cell)) {
        if (!final) return success();
        timeline.place_after_end(next.cell, pts, frames);
      }
      // Noted for packets that are left out below as well, since the stamps of the packets after
      // them are reckoned from the input's times and not from the placed ones.
      last_input_pts_ = packet->pts;
      last_input_duration_ = packet->duration;
      const int64_t placed = timeline.place(next.cell, pts);
      const int64_t duration = av_rescale_q(packet->duration, input_->time_base, kTickBase);
      // Taken out before pop_front(), which destroys the queue entry; `next` must not be used
      // after that.
      PacketPtr owned = std::move(next.packet);
      waiting_.pop_front();
      // Before the first picture there is no video to go with it; and where a cell's audio
      // outlasts its pictures, the next cell's audio starts with the next cell's pictures
      // still, and what would run back in time is left out.
      if (placed < 0 || placed <= last_placed_) continue;
      // Starts at -1, so a packet placed at 0 passes, and from then on written times strictly
      // rise: after 5000, packets at 4000 or 5000 are skipped.
      last_placed_ = placed;
      owned->pts = placed;
      // Audio packets are not reordered, so decoding and presentation times are the same.
      owned->dts = placed;
      owned->duration = duration;
      // The byte offset was one in the input and says nothing about the output; -1 means unknown.
      owned->pos = -1;
      if (encoder_) {
        NORVIX_TRY(transcode(owned.get(), output));
      } else {
        NORVIX_TRY(output.write(owned.get(), stream_, kTickBase.num, kTickBase.den));
      }
    }
    // By now the queue is empty, so what is left sits in the sample FIFO and in the encoder.
    if (final && encoder_) return drain(output);
    return success();
  }

 private:
  struct Waiting {
    PacketPtr packet;
    int cell = 0;
  };

  // The decoder comes first because the encoder takes its sample rate and channel layout from it.
  // Only the sample format is fixed, to planar float.
  Status open_encoder(OutputContainer& output) {
    Result<CodecPtr> decoder = open_decoder(input_, file_);
    if (!decoder) return decoder.error();
    decoder_ = std::move(*decoder);
    // Frames then carry their times in ticks as well, which is the unit convert() assumes for the
    // first frame's pts.
    decoder_->pkt_timebase = kTickBase;  // the packets come with their placed times
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return make_error("this libavcodec has no AAC encoder");
    encoder_.reset(avcodec_alloc_context3(aac));
    if (!encoder_) return make_error("out of memory");
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = decoder_->sample_rate;
    encoder_->bit_rate = kAacBitRate;
    int code = av_channel_layout_copy(&encoder_->ch_layout, &decoder_->ch_layout);
    if (code < 0) return make_error("out of memory");
    // One unit is one sample, so a running count of samples is already a time stamp.
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    // Has to be set before avcodec_open2(), which then puts the codec's setup data in extradata
    // instead of in the stream.
    if (output.wants_global_header()) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = avcodec_open2(encoder_.get(), aac, nullptr);
    if (code < 0) return av_failure(file_, "cannot start the AAC encoder", code);
    // Copied after the encoder is open, as extradata and frame_size are settled only then.
    code = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    if (code < 0) return av_failure(file_, "cannot set up the audio stream", code);
    stream_->time_base = encoder_->time_base;
    // One encoder frame is just the starting room; the FIFO grows when more is written.
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, encoder_->ch_layout.nb_channels, encoder_->frame_size);
    decoded_.reset(av_frame_alloc());
    chunk_.reset(av_frame_alloc());
    out_packet_.reset(av_packet_alloc());
    if (fifo_ == nullptr || !decoded_ || !chunk_ || !out_packet_) return make_error("out of memory");
    codec_name_ = "aac";
    return success();
  }

  // One packet may give no frame, one or several, so frames are fetched until the decoder asks for
  // more input. A packet with damaged data is passed over and does not end the job.
  Status transcode(AVPacket* packet, OutputContainer& output) {
    int code = avcodec_send_packet(decoder_.get(), packet);
    if (code < 0 && code != AVERROR_INVALIDDATA) return av_failure(file_, "cannot decode the audio", code);
    for (;;) {
      code = avcodec_receive_frame(decoder_.get(), decoded_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return success();
      if (code < 0) return av_failure(file_, "cannot decode the audio", code);
      Status converted = convert(decoded_.get());
      // Released before the status is looked at, so that the error path lets go of the frame too.
      av_frame_unref(decoded_.get());
      NORVIX_TRY(converted);
      NORVIX_TRY(encode_chunks(output, false));
    }
  }

  Status convert(AVFrame* frame) {
    // Made from the first decoded frame, because its real sample format, layout and rate are known
    // for certain only then. The same settings serve for all later frames.
    if (resampler_ == nullptr) {
      int code = swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate,
                                     &frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                     0, nullptr);
      if (code < 0 || swr_init(resampler_) < 0) return make_error("cannot convert the audio samples");
      // The first samples start where their packet was placed.
      next_pts_ = frame->pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(frame->pts, kTickBase, encoder_->time_base);
    }
    uint8_t** planes = nullptr;
    // An upper bound that also counts samples the resampler still holds; the number really made
    // comes from swr_convert().
    const int room = swr_get_out_samples(resampler_, frame->nb_samples);
    if (av_samples_alloc_array_and_samples(&planes, nullptr, encoder_->ch_layout.nb_channels, room,
                                           encoder_->sample_fmt, 0) < 0) {
      return make_error("out of memory");
    }
    const int made =
        swr_convert(resampler_, planes, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    const int stored = made > 0 ? av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), made) : 0;
    // All planes lie in one block that starts at planes[0], so two calls free everything: first
    // the samples, then the array of pointers. Both come before the error check so that a failure
    // leaks nothing.
    av_freep(&planes[0]);
    av_freep(&planes);
    if (made < 0 || stored < made) return make_error("cannot convert the audio samples");
    return success();
  }

  // Cuts the FIFO into frames of the size the encoder demands. With a frame_size of 1024 and 1536
  // samples coming in each time, the first call sends one frame and keeps 512, and the second has
  // 2048 and sends two. Only the final call may send a shorter frame, the last.
  Status encode_chunks(OutputContainer& output, bool final) {
    const int size = encoder_->frame_size;
    while (av_audio_fifo_size(fifo_) >= size || (final && av_audio_fifo_size(fifo_) > 0)) {
      const int samples = std::min(size, av_audio_fifo_size(fifo_));
      // The encoder may still hold a reference to the previous samples, so each chunk gets a new
      // buffer and the old one is never overwritten.
      av_frame_unref(chunk_.get());
      chunk_->nb_samples = samples;
      chunk_->format = encoder_->sample_fmt;
      chunk_->sample_rate = encoder_->sample_rate;
      if (av_channel_layout_copy(&chunk_->ch_layout, &encoder_->ch_layout) < 0 ||
          av_frame_get_buffer(chunk_.get(), 0) < 0) {
        return make_error("out of memory");
      }
      av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk_->data), samples);
      chunk_->pts = next_pts_;
      // Times after the first are counted in samples: with chunks of 1024 starting at 0, the
      // stamps are 0, 1024, 2048.
      next_pts_ += samples;
      NORVIX_TRY(send(chunk_.get(), output));
    }
    return success();
  }

  // A null frame tells the encoder to give up what it still holds; the loop then ends with
  // AVERROR_EOF instead of EAGAIN. After that the encoder takes no more frames.
  Status send(AVFrame* frame, OutputContainer& output) {
    int code = avcodec_send_frame(encoder_.get(), frame);
    if (code < 0) return av_failure(file_, "the AAC encoder refused the samples", code);
    for (;;) {
      code = avcodec_receive_packet(encoder_.get(), out_packet_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return success();
      if (code < 0) return av_failure(file_, "the AAC encoder failed", code);
      Status written = output.write(out_packet_.get(), stream_, encoder_->time_base.num, encoder_->time_base.den);
      // The packet is reused for the next round, so it is emptied whether or not the write
      // succeeded.
      av_packet_unref(out_packet_.get());
      NORVIX_TRY(written);
    }
  }

  Status drain(OutputContainer& output) {
    // The rest of the FIFO must go in before the null frame, since nothing can follow that.
    NORVIX_TRY(encode_chunks(output, true));
    return send(nullptr, output);
  }

 public:
  // Only the two raw libav pointers need freeing by hand. swr_free() accepts a null resampler,
  // which is what a copied stream has.
  ~AudioPassage() {
    swr_free(&resampler_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
  }

 private:
  AVStream* input_ = nullptr;
  AVStream* stream_ = nullptr;
  std::string file_;
  std::string codec_name_;
  std::deque<Waiting> waiting_;
  // Kept in the input's time base, while last_placed_ is in ticks on the title's timeline; the two
  // must not be compared.
  int64_t last_input_pts_ = AV_NOPTS_VALUE;
  int64_t last_input_duration_ = 0;
  int64_t last_placed_ = -1;
  CodecPtr decoder_;
  CodecPtr encoder_;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  FramePtr decoded_;
  FramePtr chunk_;
  PacketPtr out_packet_;
  int64_t next_pts_ = 0;
};

// The picture as the drawing step takes it: 32-bit BGRA at the output size, converted with
// the scaler settings ffmpeg's command line uses for -pix_fmt bgra, so that both give the
// same bytes.
class PictureConverter {
 public:
  ~PictureConverter() { sws_freeContext(scaler_); }
  Status convert(const AVFrame* picture, AVFrame* canvas) {
    // Gives back the same context while sizes and format stay the same, and otherwise frees it and
    // makes a new one, so a change in the middle of the title is followed. The result must be
    // stored each time, as the old pointer may be gone.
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
  // The thread starts only if every canvas got its buffer. Otherwise failure_ is set and no thread
  // runs, so the caller has to check failure() before using the stage.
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
  // Abandons the work, unlike finish(): a frame being encoded is completed, queued ones are
  // dropped and the encoder is not drained. After finish() the thread is already joined and this
  // does nothing more.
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
    // Blocks while all canvases are drawn on, queued or being encoded, which keeps decoding from
    // running ahead of the encoder and bounds the memory used.
    changed_.wait(lock, [this] { return !free_.empty() || failure_; });
    if (failure_) return nullptr;
    AVFrame* canvas = free_.front();
    free_.pop_front();
    return canvas;
  }
  // Hands the canvas over to the encoding thread; the caller must not touch it again until
  // acquire() returns it.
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
    // Leaves made_ empty, so each packet is handed out once.
    return std::exchange(made_, {});
  }
  // Encodes what is queued and what the encoder still holds; the thread ends.
  Status finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      draining_ = true;
    }
    changed_.notify_all();
    // Once the thread has ended nothing else touches the shared state, so failure_ can be read
    // without the lock. Packets from the drain are then waiting in take_packets().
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
    // Takes the mutex itself, so the encoder must be called with the mutex released; it is not
    // recursive and the thread would block on itself. The packet is cloned to keep its data beyond
    // the call.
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
        // Looked at before the queue, so that closing wins over draining and over frames still
        // waiting.
        if (closing_) return;
        if (queued_.empty()) break;  // draining, and everything is encoded
        next = queued_.front();
        queued_.pop_front();
      }
      Status encoded = encoder_.encode(next.canvas->data[0], next.canvas->linesize[0], next.index, keep);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Given back after a failure too; acquire() still returns null then, because it checks
        // failure_ first.
        free_.push_back(next.canvas);
        if (!encoded.ok()) failure_ = encoded.error();
      }
      changed_.notify_all();
      if (!encoded.ok()) return;
    }
    // Runs outside the lock because it calls the same sink; the mutex is taken only afterwards, to
    // store a failure.
    Status drained = encoder_.finish(keep);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!drained.ok()) failure_ = drained.error();
  }

  // Enough for one canvas being drawn, one waiting and one being encoded.
  static constexpr size_t kCanvasCount = 3;
  VideoEncoder& encoder_;
  std::array<FramePtr, kCanvasCount> canvases_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Borrowed pointers into canvases_, which owns the frames throughout; they only move between
  // this list, the caller and queued_.
  std::deque<AVFrame*> free_;
  std::deque<Queued> queued_;
  std::vector<PacketPtr> made_;
  std::optional<Error> failure_;
  bool closing_ = false;
  bool draining_ = false;
  std::thread thread_;
};

// Each property falls back on its own. An unmarked source of 576 lines gets the BT470BG values,
// one of 480 or any other height the SMPTE170M ones.
void describe_colors(const AVCodecParameters& source, int height, VideoEncoding* video) {
  // DVD video is BT.601; the source says which variant unless it leaves it out.
  const bool pal = height == kPalHeight;
  video->color_space = source.color_space != AVCOL_SPC_UNSPECIFIED ? source.color_space
                                                                   : (pal ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M);
  video->color_primaries = source.color_primaries != AVCOL_PRI_UNSPECIFIED
                               ? source.color_primaries
                               : (pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M);
  // Passed on as it is, even when the source leaves it unspecified.
  video->color_transfer = source.color_trc;
}
}  // namespace

// The log level is global to the process, so this silences libav for all its users in the program.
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
  // A copy, as the fields the job leaves open are filled in here from the source.
  VideoEncoding video = job.video;
  const AVCodecParameters& source = *input.video()->codecpar;
  if (video.width <= 0 || video.height <= 0) {
    video.width = source.width;
    video.height = source.height;
  }
  // Both sizes go into the pixel shape below and must not be 0. For a 16:9 title at 720x576 that
  // is 16 x 576 over 9 x 720, or 9216/6480, which reduces to 64/45.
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
  // Takes the height of the source and not of the output: scaling the picture does not change
  // which standard it was made for.
  describe_colors(source, source.height, &video);
  // Needed before the encoder opens, as it decides where the setup data goes.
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
  // The encoder must be open by now, so that its extradata reaches the container's header.
  if (avcodec_parameters_from_context(video_out->codecpar, encoder.context()) < 0) return make_error("out of memory");
  video_out->time_base = encoder.context()->time_base;
  video_out->sample_aspect_ratio = encoder.context()->sample_aspect_ratio;
  video_out->avg_frame_rate = encoder.context()->framerate;

  std::optional<AudioPassage> audio;
  if (input.audio() != nullptr) {
    audio.emplace();
    NORVIX_TRY(audio->open(input.audio(), output, job, file));
  }
  // Both streams have to be complete here, since the header describes them.
  NORVIX_TRY(output.write_header());

  PictureConverter converter;
  CellTimeline timeline(video.rate_numerator, video.rate_denominator);
  const AVRational encoder_base = encoder.context()->time_base;
  // Declared after the encoder so that it is destroyed first: on any early return its thread is
  // joined while the encoder still exists.
  EncodingStage stage(encoder, video.width, video.height);
  if (stage.failure()) return *stage.failure();
  auto write_video = [&]() -> Status {
    for (PacketPtr& packet : stage.take_packets()) {
      NORVIX_TRY(output.write(packet.get(), video_out, encoder_base.num, encoder_base.den));
    }
    return success();
  };

  TitleReport report;
  // Tells a title whose wanted audio was not found from a job that asked for none with a negative
  // id.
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
      // Pictures come out in display order and often later than their packets, so the cell is the
      // one sent along with the packet and not the one the reader is in now.
      const int cell = static_cast<int>(picture->reordered_opaque);
      const int64_t stamp = picture->pts;
      timeline.on_picture(cell, report.frames,
                          stamp == AV_NOPTS_VALUE
                              ? std::nullopt
                              : std::optional<int64_t>(av_rescale_q(stamp, input.video()->time_base, kTickBase)));
      AVFrame* canvas = stage.acquire();
      if (canvas == nullptr) return Error{output_name, -1, stage.failure()->what};
      Status converted = converter.convert(picture.get(), canvas);
      av_frame_unref(picture.get());
      NORVIX_TRY(converted);
      // Draws on the calling thread, before submit() gives the canvas away. report.frames is still
      // this picture's own number here, 0 for the first.
      draw(FrameToDraw{canvas->data[0], canvas->linesize[0], canvas->width, canvas->height, report.frames,
                       video.rate_numerator, video.rate_denominator});
      stage.submit(canvas, report.frames);
      // Writes whatever is ready, usually packets of earlier frames, so that they do not pile up.
      NORVIX_TRY(write_video());
      ++report.frames;
      // The callback ends the job by returning false; false here means stopped, not failed.
      if (!progress(report.frames, input.fraction_read())) return false;
    }
  };

  for (;;) {
    Result<bool> got = input.next(packet.get());
    if (!got) return got.error();
    if (!*got) break;
    const int cell = input.cell();
    if (packet->stream_index == input.video()->index) {
      // Must be set before the packet is sent, since the decoder attaches the value to the picture
      // that comes from it.
      decoder->reordered_opaque = cell;
      const int code = avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      // A damaged picture is skipped, as a player skips it.
      if (code < 0 && code != AVERROR_INVALIDDATA) return av_failure(file, "cannot decode the video", code);
      // Fetching every ready picture after each packet means the decoder can always take the next
      // one.
      Result<bool> going = take_pictures();
      if (!going) return going.error();
      if (!*going) {
        report.stopped = true;
        // A stopped job returns without draining the encoder or finishing the container; the
        // destructors drop the queued frames.
        return report;
      }
    } else {
      audio->queue(packet.get(), cell);
      av_packet_unref(packet.get());
    }
    // Done after video packets too, as a picture just decoded may have given its cell the place
    // that waiting audio needs.
    if (audio) NORVIX_TRY(audio->pass(timeline, output, false, report.frames));
  }
  // A null packet makes the decoder release the pictures it held back for reordering.
  avcodec_send_packet(decoder.get(), nullptr);
  Result<bool> going = take_pictures();
  if (!going) return going.error();
  if (!*going) {
    report.stopped = true;
    return report;
  }
  if (report.frames == 0) return Error{file, -1, "the title has no picture that decodes"};
  // The order matters from here on: the encoder is drained, its last packets are written, and then
  // the audio is passed with the final number of frames, before the container is closed.
  if (Status encoded = stage.finish(); !encoded.ok()) return Error{output_name, -1, encoded.error().what};
  NORVIX_TRY(write_video());
  if (audio) {
    NORVIX_TRY(audio->pass(timeline, output, true, report.frames));
    report.audio_codec = audio->codec_name();
    report.audio_encoded = audio->encoded();
  }
  NORVIX_TRY(output.finish());
  return report;
}

}  // namespace norvix::media
