/*
 * Works out the settings for a video encode and runs libavcodec with them. plan_encoding() fills
 * the gaps in a requested encoding from the source, and open() copies a finished encoding into a
 * codec context. encode() then stamps a frame and finish() passes a null one, both through send(),
 * which hands the resulting packets to the caller's sink. The order is open(), encode() per frame,
 * finish(), since the last two use the context and the single reused packet without a null check.
 */
#include "media/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

#include "media/av_status.h"

namespace norvix::media {
namespace {
// FFV1's version 3 codes slices that run on several threads, each checked by its own CRC.
constexpr int kFfv1Level = 3;
constexpr int kFfv1Slices = 12;

// The header gives kColorUnspecified as a plain number without libav's headers; the build stops
// here if libav's enums ever differ from it.
static_assert(kColorUnspecified == AVCOL_SPC_UNSPECIFIED && kColorUnspecified == AVCOL_PRI_UNSPECIFIED &&
                  kColorUnspecified == AVCOL_TRC_UNSPECIFIED,
              "one value says unspecified for all three");
// The largest side of a sample aspect fraction.
constexpr int kMaxAspectTerm = 1 << 16;
// Lines of a PAL picture; NTSC has 480.
constexpr int kPalHeight = 576;

// Picks an encoder by library rather than by codec id, because open() sets private options such as
// "preset" that belong to these libraries.
const char* encoder_name(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::kH264:
      return "libx264";
    case VideoCodec::kHevc:
      return "libx265";
    case VideoCodec::kFfv1:
      return "ffv1";
  }
  return "";
}
}  // namespace

Result<VideoEncoding> plan_encoding(const VideoEncoding& asked, const SourceVideo& source, int aspect_numerator,
                                    int aspect_denominator) {
  VideoEncoding video = asked;
  // The size is replaced as a pair: 640x0 asked of a 720x576 source gives 720x576, not a scaled
  // height.
  if (video.width <= 0 || video.height <= 0) {
    video.width = source.width;
    video.height = source.height;
  }
  if (video.width <= 0 || video.height <= 0) return make_error("the video's size is not known");
  // VideoEncoding starts at 25/1, so the source's rate is used only if the caller sets a term to 0
  // or less.
  if (video.rate_numerator <= 0 || video.rate_denominator <= 0) {
    if (source.rate_numerator <= 0 || source.rate_denominator <= 0) {
      return make_error("the video's frame rate is not known");
    }
    video.rate_numerator = source.rate_numerator;
    video.rate_denominator = source.rate_denominator;
  }
  // For 16:9 at 720x576 the reduction below turns 9216:6480 into 64:45; the products are widened
  // to 64 bits before multiplying.
  if (aspect_numerator <= 0 || aspect_denominator <= 0) return make_error("the display aspect is not known");
  // Display aspect x height / width: the shape of one pixel.
  av_reduce(&video.sample_aspect_numerator, &video.sample_aspect_denominator,
            static_cast<int64_t>(aspect_numerator) * video.height,
            static_cast<int64_t>(aspect_denominator) * video.width, kMaxAspectTerm);
  // DVD video is BT.601; the source says which variant unless it leaves it out.
  const bool pal = source.height == kPalHeight;
  // The variant follows the source's height, not the planned one, so asking for another output
  // size does not change the colours.
  video.color_space = source.color_space != AVCOL_SPC_UNSPECIFIED ? source.color_space
                                                                  : (pal ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M);
  video.color_primaries = source.color_primaries != AVCOL_PRI_UNSPECIFIED
                              ? source.color_primaries
                              : (pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M);
  video.color_transfer = source.color_transfer;
  return video;
}

// Both calls accept null, so this also holds when open() failed halfway or never ran.
VideoEncoder::~VideoEncoder() {
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

Status VideoEncoder::open(const VideoEncoding& encoding) {
  const char* name = encoder_name(encoding.codec);
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) return make_error(std::string("this libavcodec has no ") + name + " encoder");
  context_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  if (context_ == nullptr || packet_ == nullptr) return make_error("out of memory");
  const bool lossless = encoding.codec == VideoCodec::kFfv1;
  context_->width = encoding.width;
  context_->height = encoding.height;
  // One tick lasts one frame, the inverse of the rate: 30000/1001 gives 1001/30000. encode()
  // relies on this to use the frame index as pts.
  context_->time_base = AVRational{encoding.rate_denominator, encoding.rate_numerator};
  context_->framerate = AVRational{encoding.rate_numerator, encoding.rate_denominator};
  context_->sample_aspect_ratio = AVRational{encoding.sample_aspect_numerator, encoding.sample_aspect_denominator};
  context_->pix_fmt = AV_PIX_FMT_YUV420P;
  context_->color_range = AVCOL_RANGE_MPEG;
  context_->colorspace = static_cast<AVColorSpace>(encoding.color_space);
  context_->color_primaries = static_cast<AVColorPrimaries>(encoding.color_primaries);
  context_->color_trc = static_cast<AVColorTransferCharacteristic>(encoding.color_transfer);
  context_->thread_count = encoding.threads;
  // Puts the codec headers in the context's extradata instead of the packets; it has to be set
  // before avcodec_open2().
  if (encoding.global_header) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (lossless) {
    context_->level = kFfv1Level;
    // Slices are what FFV1 spreads over threads.
    context_->slices = kFfv1Slices;
  } else {
    // The preset is only stored here; the encoder library judges the name when it is opened.
    av_opt_set(context_->priv_data, "preset", encoding.preset.c_str(), 0);
    av_opt_set(context_->priv_data, "crf", std::to_string(encoding.crf).c_str(), 0);
    // x265 writes its own banner and statistics to stderr unless told otherwise.
    if (encoding.codec == VideoCodec::kHevc) av_opt_set(context_->priv_data, "x265-params", "log-level=error", 0);
  }
  int code = avcodec_open2(context_, codec, nullptr);
  if (code < 0) {
    // Other settings can cause EINVAL too, so the message only asks about the preset. FFV1 is
    // given none and gets the general error.
    if (!lossless && code == AVERROR(EINVAL)) {
      return Error{"", -1,
                   std::string(name) + " refused the settings (is \"" + encoding.preset + "\" one of its presets?)"};
    }
    return av_failure("", std::string("cannot start ") + name, code);
  }
  return success();
}

// One frame may yield no packet or several, so packets are read until the encoder wants more input
// (EAGAIN) or is fully drained (EOF). Both count as success.
Status VideoEncoder::send(AVFrame* frame, const PacketSink& sink) {
  int code = avcodec_send_frame(context_, frame);
  if (code < 0) return av_failure("", std::string("the encoder refused a frame"), code);
  for (;;) {
    code = avcodec_receive_packet(context_, packet_);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return success();
    if (code < 0) return av_failure("", "the encoder failed", code);
    Status given = sink(packet_);
    // Released before the sink's status is checked, so a failing sink leaves nothing in packet_. A
    // sink that keeps the data needs its own reference.
    av_packet_unref(packet_);
    NORVIX_TRY(given);
  }
}

Status VideoEncoder::encode(AVFrame* frame, int64_t index, const PacketSink& sink) {
  if (frame->format != context_->pix_fmt || frame->width != context_->width || frame->height != context_->height) {
    return make_error("a frame of another size or pixel format than the encoder's");
  }
  // Overwrites the caller's frame properties: at 25/1, index 50 stands for second 2.
  frame->pts = index;
  frame->pict_type = AV_PICTURE_TYPE_NONE;  // the encoder chooses its own frame types
  frame->sample_aspect_ratio = context_->sample_aspect_ratio;
  frame->color_range = context_->color_range;
  frame->colorspace = context_->colorspace;
  frame->color_primaries = context_->color_primaries;
  frame->color_trc = context_->color_trc;
  return send(frame, sink);
}

// The null frame starts the drain, after which the encoder accepts no further frames.
Status VideoEncoder::finish(const PacketSink& sink) { return send(nullptr, sink); }

}  // namespace norvix::media
