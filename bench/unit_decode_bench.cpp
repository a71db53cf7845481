// Decoding subpicture units: our decoder against libavcodec's DVD subtitle decoder, both on
// the same complete unit bytes of a title set, in process.
//
//   unit_decode_bench [benchmark options] DVD_DIR
//
// DVD_DIR is what scripts/make-sample-dvd.sh makes (VIDEO_TS/VTS_01_1.VOB ...). The units are
// taken out of the packs once, by libavformat, before anything is timed.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "source/common/subpicture_source.h"
#include "source/common/unit_decoder.h"

namespace {

// Measures how fast two decoders work through the same subtitle units. main() has load_units()
// fill this list before a benchmark runs; after that both benchmarks just read it, and one
// iteration decodes the whole list. Items per second are therefore units per second, and a unit
// that fails to decode marks the run as failed.
std::vector<std::vector<uint8_t>> g_units;

// Every complete unit of every subtitle stream, in stream order.
bool load_units(const std::string& dvd) {
  std::vector<std::string> files;
  // Missing numbers are skipped. The parts are joined in ascending order, since a unit may begin
  // in one file and end in the next.
  for (int i = 1; i <= 9; ++i) {
    const std::string path = dvd + "/VIDEO_TS/VTS_01_" + std::to_string(i) + ".VOB";
    if (std::filesystem::exists(path)) files.push_back(path);
  }
  if (files.empty()) return false;
  std::string url = "concat:";
  for (size_t i = 0; i < files.size(); ++i) url += (i > 0 ? "|" : "") + files[i];

  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, url.c_str(), av_find_input_format("mpeg"), nullptr) < 0) return false;
  if (avformat_find_stream_info(format, nullptr) < 0) return false;
  // Packets of different streams alternate in the file, so each stream needs a buffer of its own.
  std::map<int, std::vector<uint8_t>> pending;  // per stream: the unit being assembled
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (format->streams[packet->stream_index]->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE) {
      std::vector<uint8_t>& unit = pending[packet->stream_index];
      // A packet with a time stamp starts a new unit; what is left of an unfinished one is
      // dropped.
      if (packet->pts != AV_NOPTS_VALUE) unit.clear();
      unit.insert(unit.end(), packet->data, packet->data + packet->size);
      // The first two bytes give the unit's size, high byte first: 0x0A 0x3C is 2620. Until both
      // are in, the size counts as 0 and the unit waits for more packets.
      const size_t unit_size = unit.size() >= 2 ? (static_cast<size_t>(unit[0]) << 8 | unit[1]) : 0;
      if (unit_size != 0 && unit.size() >= unit_size) {
        unit.resize(unit_size);
        g_units.push_back(unit);
        unit.clear();
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return !g_units.empty();
}

void BM_NorvixDecodeUnits(benchmark::State& state) {
  // State and image are shared by all units and iterations, so their setup stays outside the
  // timing.
  norvix::UnitDecoderState decoder_state;
  norvix::SubpictureImage image;
  for (auto _ : state) {
    for (const std::vector<uint8_t>& unit : g_units) {
      if (!norvix::decode_unit(norvix::ByteView(unit.data(), unit.size()), decoder_state, image)) {
        state.SkipWithError("a unit did not decode");
        return;
      }
      benchmark::DoNotOptimize(image.pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_units.size()));
}

void BM_LibavcodecDecodeUnits(benchmark::State& state) {
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  if (context == nullptr || avcodec_open2(context, decoder, nullptr) < 0) {
    state.SkipWithError("no DVD subtitle decoder");
    return;
  }
  // Packets with the padding the decoder's bit reader may touch.
  std::vector<AVPacket*> packets;
  for (const std::vector<uint8_t>& unit : g_units) {
    AVPacket* packet = av_packet_alloc();
    // av_new_packet allocates the padding beyond the given size, so copying the bare unit is
    // enough.
    av_new_packet(packet, static_cast<int>(unit.size()));
    std::memcpy(packet->data, unit.data(), unit.size());
    packets.push_back(packet);
  }
  AVSubtitle subtitle;
  for (auto _ : state) {
    for (AVPacket* packet : packets) {
      int got = 0;
      // The call can succeed without giving a picture, so `got` is tested too.
      if (avcodec_decode_subtitle2(context, &subtitle, &got, packet) < 0 || !got) {
        state.SkipWithError("a unit did not decode");
        break;
      }
      benchmark::DoNotOptimize(subtitle.rects[0]->data[0]);
      // Each decoded subtitle owns its buffers and must be freed before the next one; this is part
      // of the measured time.
      avsubtitle_free(&subtitle);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_units.size()));
  for (AVPacket* packet : packets) av_packet_free(&packet);
  avcodec_free_context(&context);
}

BENCHMARK(BM_NorvixDecodeUnits);
BENCHMARK(BM_LibavcodecDecodeUnits);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize() has taken its own options out of argv, so exactly the directory should be left.
  if (argc != 2 || !load_units(argv[1])) {
    std::fprintf(stderr, "usage: %s [benchmark options] DVD_DIR (a title set with subtitle units)\n", argv[0]);
    return 2;
  }
  std::fprintf(stderr, "%zu units\n", g_units.size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
