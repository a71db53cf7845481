/*
 * Turns 32-bit pixel frames into compressed packets with libavcodec, handing each packet to a
 * caller's sink. A successful open() must come first, once per object; then encode() runs per
 * frame and finish() once at the end. Both go through send(), which feeds the encoder and empties
 * it of packets. One AVFrame and one AVPacket are reused throughout, and to_yuv_ doubles as the
 * switch between converting to YUV and copying pixels unchanged.
 */
#include "media/video_encoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "media/av_status.h"

namespace norvix::media {
namespace {
// FFV1's version 3 codes slices that run on several threads, each checked by its own CRC.
constexpr int kFfv1Level = 3;
constexpr int kFfv1Slices = 12;

// Asking for an encoder by library name, not by codec id, keeps the choice fixed when libavcodec
// has several for one format; the name also goes into error messages.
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

// Also cleans up after an open() that failed halfway: each of these calls accepts a pointer that
// is still null.
VideoEncoder::~VideoEncoder() {
  sws_freeContext(to_yuv_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

Status VideoEncoder::open(const VideoEncoding& encoding) {
  const char* name = encoder_name(encoding.codec);
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) return make_error(std::string("this libavcodec has no ") + name + " encoder");
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) return make_error("out of memory");
  const bool lossless = encoding.codec == VideoCodec::kFfv1;
  context_->width = encoding.width;
  context_->height = encoding.height;
  // The time base is the inverse of the rate, so one tick is one frame: 30000/1001 frames a second
  // gives ticks of 1001/30000 s, and encode() can use the frame index as the timestamp.
  context_->time_base = AVRational{encoding.rate_denominator, encoding.rate_numerator};
  context_->framerate = AVRational{encoding.rate_numerator, encoding.rate_denominator};
  context_->sample_aspect_ratio = AVRational{encoding.sample_aspect_numerator, encoding.sample_aspect_denominator};
  context_->pix_fmt = lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
  context_->thread_count = 0;  // as many as the machine has
  // Puts the codec headers into the context's extradata instead of the stream, where containers
  // such as Matroska and MP4 expect them. It has to be set before avcodec_open2.
  if (encoding.global_header) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (lossless) {
    context_->level = kFfv1Level;
    // Slices are what FFV1 spreads over threads.
    context_->slices = kFfv1Slices;
  } else {
    context_->color_range = AVCOL_RANGE_MPEG;
    context_->colorspace = static_cast<AVColorSpace>(encoding.color_space);
    context_->color_primaries = static_cast<AVColorPrimaries>(encoding.color_primaries);
    context_->color_trc = static_cast<AVColorTransferCharacteristic>(encoding.color_transfer);
    av_opt_set(context_->priv_data, "preset", encoding.preset.c_str(), 0);
    av_opt_set(context_->priv_data, "crf", std::to_string(encoding.crf).c_str(), 0);
    // x265 writes its own banner and statistics to stderr unless told otherwise.
    if (encoding.codec == VideoCodec::kHevc) av_opt_set(context_->priv_data, "x265-params", "log-level=error", 0);
  }
  int code = avcodec_open2(context_, codec, nullptr);
  if (code < 0) {
    // An unknown preset name only surfaces here, as EINVAL, so the message points to it as the
    // likely cause.
    if (!lossless && code == AVERROR(EINVAL)) {
      return Error{"", -1,
                   std::string(name) + " refused the settings (is \"" + encoding.preset + "\" one of its presets?)"};
    }
    return av_failure("", std::string("cannot start ") + name, code);
  }
  // av_frame_get_buffer sizes the planes from the format, width and height, so these must be set
  // first.
  frame_->format = context_->pix_fmt;
  frame_->width = encoding.width;
  frame_->height = encoding.height;
  frame_->sample_aspect_ratio = context_->sample_aspect_ratio;
  code = av_frame_get_buffer(frame_, 0);
  if (code < 0) return av_failure("", "cannot allocate a frame", code);
  if (!lossless) {
    // The subtitle pixels are 0x00RRGGBB words; the fourth byte means nothing (bgr0).
    to_yuv_ = sws_getContext(encoding.width, encoding.height, AV_PIX_FMT_BGR0, encoding.width, encoding.height,
                             AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (to_yuv_ == nullptr) return make_error("cannot convert frames to YUV");
  }
  return success();
}

// A frame may yield no packet or several, so the loop runs until EAGAIN (more input wanted) or EOF
// (drained after a null frame).
Status VideoEncoder::send(AVFrame* frame, const PacketSink& sink) {
  int code = avcodec_send_frame(context_, frame);
  if (code < 0) return av_failure("", std::string("the encoder refused a frame"), code);
  for (;;) {
    code = avcodec_receive_packet(context_, packet_);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return success();
    if (code < 0) return av_failure("", "the encoder failed", code);
    Status given = sink(packet_);
    // Released before the sink's status is checked, so a failing sink leaves no data referenced. A
    // sink that keeps the packet needs its own reference.
    av_packet_unref(packet_);
    NORVIX_TRY(given);
  }
}

Status VideoEncoder::encode(const uint8_t* pixels, int stride, int64_t index, const PacketSink& sink) {
  // The encoder may still hold the previous frame; then it gets a fresh buffer.
  int code = av_frame_make_writable(frame_);
  if (code < 0) return av_failure("", "cannot allocate a frame", code);
  if (to_yuv_ != nullptr) {
    const uint8_t* planes[1] = {pixels};
    const int strides[1] = {stride};
    sws_scale(to_yuv_, planes, strides, 0, context_->height, frame_->data, frame_->linesize);
  } else {
    const uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    // Copies row by row because the two strides may differ: at width 720 a row is 2880 bytes,
    // whatever padding follows it.
    av_image_copy(frame_->data, frame_->linesize, planes, strides, AV_PIX_FMT_BGR0, context_->width, context_->height);
  }
  frame_->pts = index;
  return send(frame_, sink);
}

// The null frame starts draining; after that the encoder accepts no further frames.
Status VideoEncoder::finish(const PacketSink& sink) { return send(nullptr, sink); }

}  // namespace norvix::media
