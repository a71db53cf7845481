// The title's audio into the output: packets placed where their cell's pictures went, copied
// where the container carries the codec and encoded to AAC where it does not. Input packets
// are encoded by libavcodec here; the output is read back by libavformat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "media/audio_passage.h"
#include "media/av_codec.h"
#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace norvix::media {
namespace {
constexpr int kSampleRate = 48000;
// An AC-3 frame holds 1536 samples: 32 ms, 2880 ticks.
constexpr int64_t kAc3FrameTicks = 2880;
constexpr int kFps = 25;

struct FormatFree {
  void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct InputClose {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};

// `count` frames of a 440 Hz tone encoded by `codec_id`, stereo at 48 kHz, and the encoder's
// parameters; each packet's payload differs from the others'.
struct EncodedAudio {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int64_t> durations;  // in samples
  AVCodecParameters* parameters = nullptr;
  ~EncodedAudio() { avcodec_parameters_free(&parameters); }
};

void encode_tone(AVCodecID codec_id, AVSampleFormat format, int count, EncodedAudio* out) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders report statistics at their close
  const AVCodec* codec = avcodec_find_encoder(codec_id);
  ASSERT_NE(codec, nullptr);
  CodecPtr encoder(avcodec_alloc_context3(codec));
  encoder->sample_rate = kSampleRate;
  encoder->sample_fmt = format;
  av_channel_layout_default(&encoder->ch_layout, 2);
  encoder->time_base = AVRational{1, kSampleRate};
  ASSERT_EQ(avcodec_open2(encoder.get(), codec, nullptr), 0);
  out->parameters = avcodec_parameters_alloc();
  ASSERT_GE(avcodec_parameters_from_context(out->parameters, encoder.get()), 0);
  const int samples = encoder->frame_size > 0 ? encoder->frame_size : 1536;
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  int64_t sample = 0;
  auto take = [&]() {
    while (avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
      out->frames.emplace_back(packet->data, packet->data + packet->size);
      out->durations.push_back(packet->duration > 0 ? packet->duration : samples);
      av_packet_unref(packet.get());
    }
  };
  for (int i = 0; i < count + 2; ++i) {
    av_frame_unref(frame.get());
    frame->nb_samples = samples;
    frame->format = format;
    frame->sample_rate = kSampleRate;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int s = 0; s < samples; ++s, ++sample) {
      const double value = 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(sample) / kSampleRate);
      for (int c = 0; c < 2; ++c) {
        if (format == AV_SAMPLE_FMT_FLTP) {
          reinterpret_cast<float*>(frame->data[c])[s] = static_cast<float>(value);
        } else if (format == AV_SAMPLE_FMT_S32) {  // interleaved 24-bit in the top of 32
          reinterpret_cast<int32_t*>(frame->data[0])[2 * s + c] = static_cast<int32_t>(value * 8388607) * 256;
        } else {  // interleaved 16-bit
          reinterpret_cast<int16_t*>(frame->data[0])[2 * s + c] = static_cast<int16_t>(value * 32767);
        }
      }
    }
    frame->pts = sample - samples;
    ASSERT_EQ(avcodec_send_frame(encoder.get(), frame.get()), 0);
    take();
  }
  avcodec_send_frame(encoder.get(), nullptr);
  take();
  ASSERT_GE(static_cast<int>(out->frames.size()), count);
  out->frames.resize(static_cast<size_t>(count));
  out->durations.resize(static_cast<size_t>(count));
}

// The title's audio stream as libavformat's program-stream reader gives it: 90 kHz stamps.
struct InputStream {
  std::unique_ptr<AVFormatContext, FormatFree> format{avformat_alloc_context()};
  AVStream* stream = nullptr;
  explicit InputStream(const AVCodecParameters* parameters) {
    stream = avformat_new_stream(format.get(), nullptr);
    avcodec_parameters_copy(stream->codecpar, parameters);
    stream->time_base = AVRational{1, static_cast<int>(kTicksPerSecond)};
  }
};

PacketPtr packet_of(const std::vector<uint8_t>& bytes, int64_t pts, int64_t duration) {
  PacketPtr packet(av_packet_alloc());
  av_new_packet(packet.get(), static_cast<int>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), packet->data);
  packet->pts = pts;
  packet->dts = pts;
  packet->duration = duration;
  packet->pos = -1;
  return packet;
}

struct WrittenPacket {
  int64_t pts_ms;
  int64_t duration_ms;
  std::vector<uint8_t> bytes;
};

struct WrittenTrack {
  std::string codec;
  std::string language;
  std::string title;
  std::vector<WrittenPacket> packets;
};

WrittenTrack read_back(const std::string& path) {
  WrittenTrack track;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return track;
  std::unique_ptr<AVFormatContext, InputClose> format(opened);
  if (avformat_find_stream_info(format.get(), nullptr) < 0 || format->nb_streams != 1) return track;
  const AVStream* stream = format->streams[0];
  track.codec = avcodec_get_name(stream->codecpar->codec_id);
  if (const AVDictionaryEntry* e = av_dict_get(stream->metadata, "language", nullptr, 0)) track.language = e->value;
  if (const AVDictionaryEntry* e = av_dict_get(stream->metadata, "title", nullptr, 0)) track.title = e->value;
  const AVRational ms{1, 1000};
  PacketPtr packet(av_packet_alloc());
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    track.packets.push_back({av_rescale_q(packet->pts, stream->time_base, ms),
                             av_rescale_q(packet->duration, stream->time_base, ms),
                             std::vector<uint8_t>(packet->data, packet->data + packet->size)});
    av_packet_unref(packet.get());
  }
  return track;
}

// One passage from open to finish into NAME in a fresh folder.
struct PassageRun {
  std::string path;
  platform::File file;
  OutputContainer output;
  AudioPassage passage;
  CellTimeline timeline{kFps, 1};

  PassageRun(const std::string& name, AVStream* input, bool lpcm_as_pcm = false)
      : path(testing::temp_dir() + "/" + name) {
    EXPECT_TRUE(file.create_write(path).ok());
    EXPECT_TRUE(output.open(path, &file).ok());
    EXPECT_TRUE(passage.open(input, output, AudioTrackNames{"fre", "Français"}, "VTS_01_1.VOB", lpcm_as_pcm).ok());
    EXPECT_TRUE(output.write_header().ok());
  }
  void queue(const PacketPtr& packet, int cell) { ASSERT_TRUE(passage.queue(packet.get(), cell).ok()); }
  void pass(bool final, int64_t frames) { ASSERT_TRUE(passage.pass(timeline, output, final, frames).ok()); }
  WrittenTrack finish(int64_t frames) {
    pass(true, frames);
    EXPECT_TRUE(output.finish().ok());
    EXPECT_TRUE(file.close_checked().ok());
    return read_back(path);
  }
};

TEST(AudioPassage, CopiesEachCellsPacketsWhereItsFirstPictureWent) {
  EncodedAudio ac3;
  encode_tone(AV_CODEC_ID_AC3, AV_SAMPLE_FMT_FLTP, 12, &ac3);
  InputStream input(ac3.parameters);
  PassageRun run("copy.mkv", input.stream);
  EXPECT_EQ(run.passage.codec_name(), "ac3");
  EXPECT_FALSE(run.passage.encoded());

  // Cell 0: audio stamped from 1000 ticks, its first picture at 1450 (5 ms later), frame 0.
  // Cell 1 starts its clock again: audio from 500, its first picture at 500 is frame 25 (1 s).
  // Cell 2 has no pictures: after the last frame (50, 2 s) its first stamp, 7000, goes.
  for (int k = 0; k < 4; ++k) run.queue(packet_of(ac3.frames[k], 1000 + k * kAc3FrameTicks, kAc3FrameTicks), 0);
  // Nothing is known of cell 0's place yet: its packets wait.
  run.pass(false, 0);
  run.timeline.on_picture(0, 0, 1450);
  for (int k = 4; k < 8; ++k) run.queue(packet_of(ac3.frames[k], 500 + (k - 4) * kAc3FrameTicks, kAc3FrameTicks), 1);
  run.pass(false, 1);
  run.timeline.on_picture(1, 25, 500);
  for (int k = 8; k < 12; ++k) run.queue(packet_of(ac3.frames[k], 7000 + (k - 8) * kAc3FrameTicks, kAc3FrameTicks), 2);
  run.pass(false, 26);
  const WrittenTrack track = run.finish(50);

  EXPECT_EQ(track.codec, "ac3");
  EXPECT_EQ(track.language, "fre");
  EXPECT_EQ(track.title, "Français");
  // Cell 0's first packet would start before the first picture: there is no video for it.
  const std::vector<std::pair<int64_t, size_t>> expected = {
      {27, 1},   {59, 2},   {91, 3},                 // (1000 + 2880 k - 1450) / 90
      {1000, 4}, {1032, 5}, {1064, 6},  {1096, 7},   // from frame 25
      {2000, 8}, {2032, 9}, {2064, 10}, {2096, 11},  // after frame 50
  };
  ASSERT_EQ(track.packets.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(track.packets[i].pts_ms, expected[i].first) << "packet " << i;
    EXPECT_EQ(track.packets[i].duration_ms, 32) << "packet " << i;
    EXPECT_EQ(track.packets[i].bytes, ac3.frames[expected[i].second]) << "packet " << i;
  }
}

// Stamps of one cell as libavformat gives them, in ticks (-1: none), and the times in ms the
// frames are written at (-1: left out); the cell's first picture is at tick 9000, frame 0.
struct StampCase {
  const char* name;
  std::vector<int64_t> stamps;
  std::vector<int64_t> written_ms;
};

TEST(AudioPassage, EachFrameGoesWhereItsStampsPutItAndNoneIsLost) {
  constexpr int64_t kNone = -1;
  const int64_t f = kAc3FrameTicks;
  const StampCase cases[] = {
      // Between stamped packets a packet follows the one before; before any, it has no place.
      {"unstamped", {kNone, 9000, kNone, kNone, 9000 + 3 * f}, {kNone, 0, 32, 64, 96}},
      // The frame that begins in the last bytes of a PES packet carries the next packet's
      // stamp, its successor's: it starts one frame before that.
      {"repeated stamp", {9000, 9000 + f, 9000 + 3 * f, 9000 + 3 * f, 9000 + 4 * f}, {0, 32, 64, 96, 128}},
      {"repeated twice", {9000, 9000 + 2 * f, 9000 + 2 * f, 9000 + 4 * f, 9000 + 4 * f}, {0, 32, 64, 96, 128}},
      // A gap the stamps show stays a gap.
      {"gap", {9000, 9000 + f, 9000 + 3 * f, 9000 + 4 * f}, {0, 32, 96, 128}},
      // What would run back over frames already written is left out.
      {"runs back", {9000, 9000 + 2 * f, 9000 + f, 9000 + 3 * f}, {0, 64, kNone, 96}},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.name);
    EncodedAudio ac3;
    encode_tone(AV_CODEC_ID_AC3, AV_SAMPLE_FMT_FLTP, static_cast<int>(c.stamps.size()), &ac3);
    InputStream input(ac3.parameters);
    PassageRun run(std::string(c.name) + ".mkv", input.stream);
    run.timeline.on_picture(0, 0, 9000);
    for (size_t k = 0; k < c.stamps.size(); ++k) {
      run.queue(packet_of(ac3.frames[k], c.stamps[k] == kNone ? AV_NOPTS_VALUE : c.stamps[k], f), 0);
      run.pass(false, static_cast<int64_t>(k));
    }
    const WrittenTrack track = run.finish(10);
    size_t written = 0;
    for (size_t k = 0; k < c.written_ms.size(); ++k) {
      if (c.written_ms[k] == kNone) continue;
      ASSERT_LT(written, track.packets.size()) << "frame " << k;
      EXPECT_EQ(track.packets[written].pts_ms, c.written_ms[k]) << "frame " << k;
      EXPECT_EQ(track.packets[written].bytes, ac3.frames[k]) << "frame " << k;
      ++written;
    }
    EXPECT_EQ(track.packets.size(), written);
  }
}

TEST(AudioPassage, LpcmGoesOutAsItsOwnSamplesWhereAsked) {
  // 16-bit LPCM as 16-bit PCM, 24-bit as 24-bit: every sample the disc holds, unchanged and in
  // order, each packet where its cell put it (frame 5, 200 ms on).
  struct Case {
    AVSampleFormat format;
    const char* codec;
    size_t bytes;
  } cases[] = {{AV_SAMPLE_FMT_S16, "pcm_s16le", 2}, {AV_SAMPLE_FMT_S32, "pcm_s24le", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    constexpr int kPackets = 6;
    EncodedAudio lpcm;
    encode_tone(AV_CODEC_ID_PCM_DVD, c.format, kPackets, &lpcm);
    InputStream input(lpcm.parameters);
    PassageRun run(std::string(c.codec) + ".mkv", input.stream, true);
    EXPECT_EQ(run.passage.codec_name(), c.codec);
    EXPECT_FALSE(run.passage.encoded());
    run.timeline.on_picture(0, 5, 3600);
    int64_t ticks = 3600;
    int64_t samples = 0;
    for (int k = 0; k < kPackets; ++k) {
      const int64_t duration = lpcm.durations[k] * kTicksPerSecond / kSampleRate;
      run.queue(packet_of(lpcm.frames[k], ticks, duration), 0);
      ticks += duration;
      samples += lpcm.durations[k];
    }
    const WrittenTrack track = run.finish(50);
    EXPECT_EQ(track.codec, c.codec);
    ASSERT_FALSE(track.packets.empty());
    EXPECT_EQ(track.packets.front().pts_ms, 200);
    std::vector<uint8_t> got;
    for (const WrittenPacket& packet : track.packets) got.insert(got.end(), packet.bytes.begin(), packet.bytes.end());
    ASSERT_EQ(got.size(), static_cast<size_t>(samples) * 2 * c.bytes);
    // The tone as encode_tone made it, little-endian, from the first sample.
    for (int64_t s = 0; s < samples; s += 97) {
      const double value = 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(s) / kSampleRate);
      const int32_t want = c.bytes == 2 ? static_cast<int16_t>(value * 32767) : static_cast<int32_t>(value * 8388607);
      const uint8_t* at = &got[static_cast<size_t>(s) * 2 * c.bytes];
      int32_t read = c.bytes == 2
                         ? static_cast<int16_t>(at[0] | at[1] << 8)
                         : static_cast<int32_t>(static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16) << 8) / 256;
      EXPECT_EQ(read, want) << "sample " << s;
    }
  }
}

TEST(AudioPassage, EncodesToAacWhatTheContainerCannotCarryFromWhereItIsPlaced) {
  // DVD LPCM, which Matroska does not carry: 40 packets of 1536 samples from tick 3600, the
  // cell's first picture at 3600 being frame 5 (200 ms).
  constexpr int kPackets = 40;
  EncodedAudio lpcm;
  encode_tone(AV_CODEC_ID_PCM_DVD, AV_SAMPLE_FMT_S16, kPackets, &lpcm);
  InputStream input(lpcm.parameters);
  PassageRun run("lpcm.mkv", input.stream);
  EXPECT_EQ(run.passage.codec_name(), "aac");
  EXPECT_TRUE(run.passage.encoded());
  run.timeline.on_picture(0, 5, 3600);
  int64_t ticks = 3600;
  int64_t samples = 0;
  for (int k = 0; k < kPackets; ++k) {
    const int64_t duration = lpcm.durations[k] * kTicksPerSecond / kSampleRate;
    run.queue(packet_of(lpcm.frames[k], ticks, duration), 0);
    ticks += duration;
    samples += lpcm.durations[k];
  }
  const WrittenTrack track = run.finish(50);
  EXPECT_EQ(track.codec, "aac");
  ASSERT_FALSE(track.packets.empty());
  // The encoder's priming of 1024 samples (21 ms) comes before the placed start.
  EXPECT_LE(std::llabs(track.packets.front().pts_ms - (200 - 21)), 1);
  // Every sample is there, in frames of 1024 (the last one holding the rest and the priming).
  constexpr int64_t kAacFrame = 1024;
  const int64_t frames = (samples + kAacFrame + kAacFrame - 1) / kAacFrame;
  EXPECT_LE(std::llabs(static_cast<int64_t>(track.packets.size()) - frames), 1);
  const WrittenPacket& last = track.packets.back();
  const int64_t end_ms = 200 + samples * 1000 / kSampleRate;
  EXPECT_LE(std::llabs(last.pts_ms + last.duration_ms - end_ms), 22);
}

// A part of the run: audio before the part's first frame (known only once its picture is
// decoded) or from its end on is left out, the rest is shifted to the part's start; once the
// run of pictures is closed, a cell without a picture lies past the end.
TEST(AudioPassage, KeepsOnlyThePartsAudioShiftedToItsStart) {
  const int64_t f = kAc3FrameTicks;
  EncodedAudio ac3;
  encode_tone(AV_CODEC_ID_AC3, AV_SAMPLE_FMT_FLTP, 14, &ac3);
  InputStream input(ac3.parameters);
  PassageRun run("part.mkv", input.stream);
  run.timeline.on_picture(0, 0, 0);
  // Packets 0 to 11 at 0, 32, ... 352 ms; cell 1 (12 and 13) never gets a picture.
  for (int k = 0; k < 12; ++k) run.queue(packet_of(ac3.frames[static_cast<size_t>(k)], k * f, f), 0);
  for (int k = 12; k < 14; ++k) run.queue(packet_of(ac3.frames[static_cast<size_t>(k)], k * f, f), 1);
  // Five frames decoded, none in the part: what lies before frame 5 (200 ms) goes, the rest
  // waits for the part's first frame.
  AudioWindow window;
  window.from.reset();
  window.floor = run.timeline.frame_ticks(5);
  ASSERT_TRUE(run.passage.pass(run.timeline, run.output, false, 5, window).ok());
  EXPECT_FALSE(run.passage.reached(run.timeline.frame_ticks(6)));
  // The part is frames 6 and 7 (240 to 320 ms), the run closed after them.
  window.from = run.timeline.frame_ticks(6);
  window.to = run.timeline.frame_ticks(8);
  window.closed = true;
  ASSERT_TRUE(run.passage.pass(run.timeline, run.output, false, 9, window).ok());
  EXPECT_TRUE(run.passage.reached(window.to));
  ASSERT_TRUE(run.passage.pass(run.timeline, run.output, true, 9, window).ok());
  EXPECT_TRUE(run.output.finish().ok());
  EXPECT_TRUE(run.file.close_checked().ok());
  const WrittenTrack track = read_back(run.path);
  // 224 ms starts before the part; 256 and 288 ms are in it, at 16 and 48 ms; 320 on is past.
  ASSERT_EQ(track.packets.size(), 2u);
  EXPECT_EQ(track.packets[0].pts_ms, 16);
  EXPECT_EQ(track.packets[0].bytes, ac3.frames[8]);
  EXPECT_EQ(track.packets[1].pts_ms, 48);
  EXPECT_EQ(track.packets[1].bytes, ac3.frames[9]);
}

}  // namespace
}  // namespace norvix::media
