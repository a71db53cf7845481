// The encoding stage: frames through an encoder on its own thread, packets back in order, the
// encoder's failure reported to the caller, and the real encoders fed the decoder's YUV.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "media/av_codec.h"
#include "media/encoding_stage.h"
#include "media/video_encoder.h"

namespace norvix::media {
namespace {
// Both sizes are even, so each yuv420p chroma plane is exactly half as wide and high, 32 by 24.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kU = kColorUnspecified;

// A yuv420p frame whose samples depend on `seed` and their place.
FramePtr test_frame(int seed) {
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  // The format and size must be set before this call, which allocates from them. Rows may be
  // padded, so samples are addressed through linesize and not through the width.
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? kWidth : kWidth / 2;
    const int h = plane == 0 ? kHeight : kHeight / 2;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The cast keeps the value modulo 256: seed 9 at the origin of plane 0 gives 279, stored
        // as 23. Consecutive seeds differ by 31 at the same place, so a frame in the wrong
        // position does not match.
        frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(seed * 31 + x * 7 + y * 13 + plane);
      }
    }
  }
  return frame;
}

// One packet per frame, its pts the frame's index; the drain adds one packet of pts -1. Fails
// (with the frame's number in the message) at frame `fail_at`.
class FakeEncoder : public FrameEncoder {
 public:
  // The default of -1 matches no frame, since the tests number theirs from 0.
  explicit FakeEncoder(int64_t fail_at = -1) : fail_at_(fail_at) {}
  Status encode(AVFrame* frame, int64_t index, const PacketSink& sink) override {
    if (frame == nullptr) return make_error("no frame");
    if (index == fail_at_) return make_error("the encoder refused frame " + std::to_string(index));
    return give(index, sink);
  }
  Status finish(const PacketSink& sink) override {
    ++finished;
    return give(-1, sink);
  }
  // Atomic because the encoder runs on the stage's thread while the test reads the count from its
  // own.
  std::atomic<int> finished{0};

 private:
  // The packet carries no data, only its stamp. It is freed when this returns, so a sink that
  // keeps it must take over its contents or a reference before then.
  static Status give(int64_t pts, const PacketSink& sink) {
    PacketPtr packet(av_packet_alloc());
    packet->pts = pts;
    return sink(packet.get());
  }
  int64_t fail_at_;
};

// With FakeEncoder the stamps name the frames the packets came from, and -1 marks the drain.
std::vector<int64_t> stamps(const std::vector<PacketPtr>& packets) {
  std::vector<int64_t> out;
  for (const PacketPtr& p : packets) out.push_back(p->pts);
  return out;
}

TEST(EncodingStage, PacketsComeBackInTheEncodersOrderEndingWithTheDrain) {
  // Twelve frames are more than either depth, so the order has to hold while the queue fills and
  // empties repeatedly.
  for (size_t depth : {size_t{1}, size_t{3}}) {
    FakeEncoder encoder;
    EncodingStage stage(encoder, depth);
    std::vector<int64_t> got;
    for (int i = 0; i < 12; ++i) {
      ASSERT_TRUE(stage.submit(test_frame(i), i).ok());
      // How many packets are ready here depends on the encoder's thread, and there may be none.
      // Only the joined sequence is checked, never the number per call.
      for (int64_t pts : stamps(stage.take_packets())) got.push_back(pts);
    }
    ASSERT_TRUE(stage.finish().ok());
    // The drain's packet is made during finish, so one more take is needed after it to get the -1.
    for (int64_t pts : stamps(stage.take_packets())) got.push_back(pts);
    const std::vector<int64_t> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1};
    EXPECT_EQ(got, want) << "depth " << depth;
    EXPECT_EQ(encoder.finished, 1);
  }
}

TEST(EncodingStage, AnEncoderFailureReachesTheCallerAndTheEncoderIsNotDrained) {
  FakeEncoder encoder(4);
  EncodingStage stage(encoder, 2);
  // Starts as success so that the loop is entered. Frame 4 fails on the encoder's thread, and the
  // submit that reports it may come several frames later, hence up to 200 attempts instead of
  // exactly five.
  Status submitted = success();
  // Frames after the failing one are refused once the stage has seen it; a full queue never
  // leaves the caller waiting on an encoder that stopped.
  for (int i = 0; i < 200 && submitted.ok(); ++i) submitted = stage.submit(test_frame(i), i);
  ASSERT_FALSE(submitted.ok());
  EXPECT_EQ(submitted.error().what, "the encoder refused frame 4");
  // The error stays with the stage: finish reports it again although submit has already returned
  // it.
  const Status finished = stage.finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error().what, "the encoder refused frame 4");
  // Packets made before the failure can still be taken afterwards.
  EXPECT_EQ(stamps(stage.take_packets()), (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(encoder.finished, 0);
}

TEST(EncodingStage, AStageLeftUnfinishedEndsWithoutDrainingTheEncoder) {
  FakeEncoder encoder;
  {
    // The stage is destroyed at the closing brace, before the count is read, while the encoder it
    // was given is still alive.
    EncodingStage stage(encoder, 3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(stage.submit(test_frame(i), i).ok());
  }
  EXPECT_EQ(encoder.finished, 0);
}

// FFV1 through the stage gives back, decoded by libavcodec, exactly the YUV samples put in.
TEST(EncodingStage, LosslessFramesDecodeToTheSamplesGiven) {
  VideoEncoding encoding;
  encoding.codec = VideoCodec::kFfv1;
  encoding.width = kWidth;
  encoding.height = kHeight;
  // libavcodec's own slice threads are no part of the stage (and ThreadSanitizer cannot see
  // their synchronisation inside the library).
  encoding.threads = 1;
  VideoEncoder encoder;
  ASSERT_TRUE(encoder.open(encoding).ok());
  std::vector<PacketPtr> packets;
  {
    // The stage ends with this scope, so its thread no longer uses the encoder when the test reads
    // the encoder's context below. The packets are moved out first, as they would go with the
    // stage.
    EncodingStage stage(encoder);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(stage.submit(test_frame(i), i).ok());
    ASSERT_TRUE(stage.finish().ok());
    packets = stage.take_packets();
  }
  // FFV1 gives one packet per frame and holds none back, so the drain adds nothing here.
  ASSERT_EQ(packets.size(), 5u);

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FFV1);
  CodecPtr decoder(avcodec_alloc_context3(codec));
  // Version 3 keeps its configuration in the stream's header.
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  // The parameters carry the encoder's extradata, size and pixel format to the decoder, and must
  // reach it before avcodec_open2.
  ASSERT_GE(avcodec_parameters_from_context(parameters, encoder.context()), 0);
  ASSERT_GE(avcodec_parameters_to_context(decoder.get(), parameters), 0);
  avcodec_parameters_free(&parameters);
  ASSERT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
  FramePtr decoded(av_frame_alloc());
  int frames = 0;
  for (PacketPtr& packet : packets) {
    EXPECT_EQ(packet->pts, frames);
    // Each packet yields its frame at once, as FFV1 does not reorder, so the decoder needs no
    // draining at the end.
    ASSERT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0);
    ASSERT_EQ(avcodec_receive_frame(decoder.get(), decoded.get()), 0);
    ASSERT_EQ(decoded->format, AV_PIX_FMT_YUV420P);
    FramePtr want = test_frame(frames);
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane == 0 ? kWidth : kWidth / 2;
      const int h = plane == 0 ? kHeight : kHeight / 2;
      for (int y = 0; y < h; ++y) {
        // Only the w visible bytes of each row are compared. The padding up to linesize is not
        // picture data, and the two frames may have different line sizes.
        ASSERT_EQ(0, std::memcmp(decoded->data[plane] + y * decoded->linesize[plane],
                                 want->data[plane] + y * want->linesize[plane], static_cast<size_t>(w)))
            << "frame " << frames << " plane " << plane << " row " << y;
      }
    }
    av_frame_unref(decoded.get());
    ++frames;
  }
}

TEST(VideoEncoder, RefusesAFrameOfAnotherSize) {
  VideoEncoding encoding;
  encoding.codec = VideoCodec::kFfv1;
  // The encoder expects 128 by 48 while test_frame makes 64 by 48.
  encoding.width = kWidth * 2;
  encoding.height = kHeight;
  VideoEncoder encoder;
  ASSERT_TRUE(encoder.open(encoding).ok());
  FramePtr frame = test_frame(0);
  // This sink accepts whatever it gets, so an error can only come from the encoder itself.
  const Status encoded = encoder.encode(frame.get(), 0, [](AVPacket*) { return success(); });
  EXPECT_FALSE(encoded.ok());
}

// The encoding planned from the source: size, rate, one pixel's shape, colours.
TEST(PlanEncoding, FillsWhatTheJobLeavesOpenFromTheSource) {
  struct Case {
    const char* name;
    // Zero leaves the size open, to be taken from the source.
    int asked_width, asked_height;
    SourceVideo source;
    int aspect_num, aspect_den;
    // One pixel's shape is the display aspect times height over width, reduced. For 4:3 at 720x576
    // that is (4 * 576) / (3 * 720) = 2304 / 2160 = 16/15; for 16:9 at 720x480 it is 7680 / 6480 =
    // 32/27; for 4:3 at 704x576 it is 2304 / 2112 = 12/11.
    int width, height, rate_num, rate_den, sar_num, sar_den, space, primaries;
  };
  // Where the source names no colours, the 576-line cases expect BT.470BG and the 480-line case
  // SMPTE 170M. The last case has 576 lines too but names BT.709, which is kept.
  const Case cases[] = {
      {"PAL 4:3",
       0,
       0,
       {720, 576, 25, 1, kU, kU, kU},
       4,
       3,
       720,
       576,
       25,
       1,
       16,
       15,
       AVCOL_SPC_BT470BG,
       AVCOL_PRI_BT470BG},
      {"NTSC 16:9",
       0,
       0,
       {720, 480, 30000, 1001, kU, kU, kU},
       16,
       9,
       720,
       480,
       30000,
       1001,
       32,
       27,
       AVCOL_SPC_SMPTE170M,
       AVCOL_PRI_SMPTE170M},
      {"a size of its own keeps the aspect",
       360,
       288,
       {720, 576, 25, 1, kU, kU, kU},
       4,
       3,
       360,
       288,
       25,
       1,
       16,
       15,
       AVCOL_SPC_BT470BG,
       AVCOL_PRI_BT470BG},
      {"the source's colours",
       0,
       0,
       {704, 576, 25, 1, AVCOL_SPC_BT709, AVCOL_PRI_BT709, kU},
       4,
       3,
       704,
       576,
       25,
       1,
       12,
       11,
       AVCOL_SPC_BT709,
       AVCOL_PRI_BT709},
  };
  for (const Case& c : cases) {
    VideoEncoding asked;
    asked.width = c.asked_width;
    asked.height = c.asked_height;
    // A numerator of zero leaves the rate open, so the source's is used.
    asked.rate_numerator = 0;
    const Result<VideoEncoding> planned = plan_encoding(asked, c.source, c.aspect_num, c.aspect_den);
    ASSERT_TRUE(planned) << c.name;
    EXPECT_EQ(planned->width, c.width) << c.name;
    EXPECT_EQ(planned->height, c.height) << c.name;
    EXPECT_EQ(planned->rate_numerator, c.rate_num) << c.name;
    EXPECT_EQ(planned->rate_denominator, c.rate_den) << c.name;
    EXPECT_EQ(planned->sample_aspect_numerator, c.sar_num) << c.name;
    EXPECT_EQ(planned->sample_aspect_denominator, c.sar_den) << c.name;
    EXPECT_EQ(planned->color_space, c.space) << c.name;
    EXPECT_EQ(planned->color_primaries, c.primaries) << c.name;
  }
}

TEST(PlanEncoding, AnAskedRateWinsAndWhatIsUnknownIsAnError) {
  VideoEncoding asked;
  asked.rate_numerator = 24000;
  asked.rate_denominator = 1001;
  const Result<VideoEncoding> planned = plan_encoding(asked, SourceVideo{720, 480, 30000, 1001, kU, kU, kU}, 4, 3);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->rate_numerator, 24000);

  // With the rate open again, the source's 0/0 leaves nothing to use. The 1001 still in the
  // denominator does not count as a rate.
  asked.rate_numerator = 0;
  const Result<VideoEncoding> no_rate = plan_encoding(asked, SourceVideo{720, 480, 0, 0, kU, kU, kU}, 4, 3);
  ASSERT_FALSE(no_rate);
  EXPECT_EQ(no_rate.error().what, "the video's frame rate is not known");
  // The source's rate is known this time, so the missing size alone causes the error.
  const Result<VideoEncoding> no_size = plan_encoding(asked, SourceVideo{0, 0, 25, 1, kU, kU, kU}, 4, 3);
  ASSERT_FALSE(no_size);
  EXPECT_EQ(no_size.error().what, "the video's size is not known");
}

}  // namespace
}  // namespace norvix::media
