#pragma once
// The drawn frames encoded by libavcodec: H.264 (libx264) or HEVC (libx265) at a constant rate
// factor, or FFV1, lossless. Every codec takes the pictures as the DVD's decoder gives them,
// 8-bit YUV 4:2:0 (yuv420p), so that a picture goes in without a conversion and a lossless
// decode gives back exactly the pixels drawn.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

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
  // The source's colour description (AVColorSpace, AVColorPrimaries, AVColorTransferCharacteristic).
  int color_space = 0;
  int color_primaries = 0;
  int color_transfer = 0;
  bool global_header = false;
  // Encoder threads; 0: as many as the machine has.
  int threads = 0;
};

// libav's value for a colour space, primaries or transfer that a stream leaves unsaid.
constexpr int kColorUnspecified = 2;

// What the encoding is planned from: the decoded picture's size, the stream's frame rate
// (0 where unknown) and its colour description.
struct SourceVideo {
  int width = 0;
  int height = 0;
  int rate_numerator = 0;
  int rate_denominator = 0;
  int color_space = kColorUnspecified;
  int color_primaries = kColorUnspecified;
  int color_transfer = kColorUnspecified;
};

// The encoding of a title's video: `asked` with the source's size where it gives none, the
// source's rate where its numerator is 0, one pixel's shape from the display aspect
// (aspect_numerator : aspect_denominator over the frame's size), and the source's colours,
// BT.601 as PAL (576 lines) or NTSC has it where the source leaves them out. The error says
// what is not known.
Result<VideoEncoding> plan_encoding(const VideoEncoding& asked, const SourceVideo& source, int aspect_numerator,
                                    int aspect_denominator);

// What the encoding stage drives: frames in, packets out through a sink.
class FrameEncoder {
 public:
  using PacketSink = std::function<Status(AVPacket* packet)>;
  virtual ~FrameEncoder() = default;
  // Encodes `frame` as frame `index` (its pts is set to it); each packet made goes to `sink`,
  // its times in the encoder's time base (one frame a tick).
  virtual Status encode(AVFrame* frame, int64_t index, const PacketSink& sink) = 0;
  // Drains the frames the encoder still holds.
  virtual Status finish(const PacketSink& sink) = 0;
};

class VideoEncoder : public FrameEncoder {
 public:
  VideoEncoder() = default;
  ~VideoEncoder() override;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  Status open(const VideoEncoding& encoding);
  AVCodecContext* context() const { return context_; }

  // `frame`: yuv420p at the encoding's size.
  Status encode(AVFrame* frame, int64_t index, const PacketSink& sink) override;
  Status finish(const PacketSink& sink) override;

 private:
  Status send(AVFrame* frame, const PacketSink& sink);

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace norvix::media
