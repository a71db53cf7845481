#pragma once
// The drawn frames encoded by libavcodec: H.264 (libx264) or HEVC (libx265) at a constant rate
// factor, or FFV1, lossless, straight from the 32-bit pixels (bgr0) so that a decode gives
// back exactly the drawn bytes.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace norvix::media {

enum class VideoCodec { kH264, kHevc, kFfv1 };

struct VideoEncoding {
  VideoCodec codec = VideoCodec::kH264;
  int crf = 18;
  std::string preset = "medium";
  int width = 0;
  int height = 0;
  // Frames a second as a fraction, and the shape of one pixel (display aspect x height / width).
  int rate_numerator = 25;
  int rate_denominator = 1;
  int sample_aspect_numerator = 1;
  int sample_aspect_denominator = 1;
  // The source's colour description (AVColorSpace, AVColorPrimaries, AVColorTransferCharacteristic),
  // for the YUV codecs.
  int color_space = 0;
  int color_primaries = 0;
  int color_transfer = 0;
  bool global_header = false;
};

class VideoEncoder {
 public:
  using PacketSink = std::function<Status(AVPacket* packet)>;

  VideoEncoder() = default;
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  Status open(const VideoEncoding& encoding);
  AVCodecContext* context() const { return context_; }

  // Encodes frame `index` from BGRA pixels (rows from the top, `stride` bytes apart); each
  // packet made goes to `sink`, its times in the encoder's time base (one frame a tick).
  Status encode(const uint8_t* pixels, int stride, int64_t index, const PacketSink& sink);
  // Drains the frames the encoder still holds.
  Status finish(const PacketSink& sink);

 private:
  Status send(AVFrame* frame, const PacketSink& sink);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;  // what the encoder takes: yuv420p, or bgr0 for FFV1
  AVPacket* packet_ = nullptr;
  SwsContext* to_yuv_ = nullptr;
};

}  // namespace norvix::media
