// Test helper: decodes every subtitle of a VOB sequence with libavformat and libavcodec's DVD
// subtitle decoder and prints what it gives, for the tests to compare with our decoder.
//
//   dvdsub_oracle VOB...
//   dvdsub_oracle NAME.idx      (a VobSub pair, through ffmpeg's vobsub demuxer)
//   dvdsub_oracle --file FILE   (a VobSub .idx or a Matroska file, by its demuxer)
//   dvdsub_oracle FILE.mkv      (also .mks, .webm: unit records, through the matroska demuxer)
//
// One record per decoded subtitle on stdout:
//   unit <substream id> <pack position> <pts> <start ms> <end ms> <x> <y> <w> <h> <forced 0|1>
//   <w * h digits 0..3: the palette indices of the bitmap, rows from the top>
// Start and end are the decoder's start and end display times, in ms after the PTS; the PTS
// counts 90 kHz ticks whatever the demuxer's time base. The pack position is the stream
// offset of the pack that holds the unit's first packet (positions count over the files one
// after the other; in a VobSub pair, the .sub's). The substream id of a VobSub stream is the
// demuxer's stream id, which it takes from the index's "index:". For a Matroska file it is
// the stream's index in the file, and the position is the block's.
//
// With --file, one record per subtitle of the file's subtitle tracks, in the demuxer's order:
//   sub <track index> <language or -> <time ms> <start ms> <end ms> <x> <y> <w> <h> <forced 0|1>
//   <the w * h digits, as above>
//   colors <the four ARGB colours of the rectangle's palette, hexadecimal>
// The time is the packet's, in ms; start and end count from it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

namespace {
constexpr int64_t kPackSize = 2048;

struct SubtitleStream {
  AVCodecContext* codec = nullptr;
  int64_t unit_pack = -1;  // pack of the first packet of the unit being assembled
  int64_t unit_pts = AV_NOPTS_VALUE;
};

bool matroska = false;

bool has_ending(const std::string& name, const char* ending) {
  const std::string e = ending;
  return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
}

void print_subtitle(const AVStream* stream, const SubtitleStream& s, const AVSubtitle& sub) {
  for (unsigned r = 0; r < sub.num_rects; ++r) {
    const AVSubtitleRect* rect = sub.rects[r];
    std::printf("unit %d %" PRId64 " %" PRId64 " %" PRIu32 " %" PRIu32 " %d %d %d %d %d\n",
                matroska ? stream->index : stream->id, s.unit_pack,
                av_rescale_q(s.unit_pts, stream->time_base, AVRational{1, 90000}), sub.start_display_time,
                sub.end_display_time, rect->x, rect->y, rect->w, rect->h,
                (rect->flags & AV_SUBTITLE_FLAG_FORCED) != 0 ? 1 : 0);
    std::string row;
    for (int y = 0; y < rect->h; ++y) {
      const uint8_t* line = rect->data[0] + static_cast<ptrdiff_t>(y) * rect->linesize[0];
      row.clear();
      for (int x = 0; x < rect->w; ++x) row += static_cast<char>('0' + (line[x] & 0x0F));
      std::fputs(row.c_str(), stdout);
    }
    std::fputc('\n', stdout);
  }
}
}  // namespace

// The subtitle tracks of a VobSub pair or a Matroska file, as their demuxers give them.
int print_file(const char* path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path, nullptr, nullptr) < 0) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  if (avformat_find_stream_info(format, nullptr) < 0) return 1;
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  std::map<int, AVCodecContext*> codecs;
  AVPacket* packet = av_packet_alloc();
  AVSubtitle sub;
  while (av_read_frame(format, packet) >= 0) {
    AVStream* stream = format->streams[packet->stream_index];
    if (stream->codecpar->codec_id != AV_CODEC_ID_DVD_SUBTITLE) {
      av_packet_unref(packet);
      continue;
    }
    AVCodecContext*& codec = codecs[packet->stream_index];
    if (codec == nullptr) {
      codec = avcodec_alloc_context3(decoder);
      avcodec_parameters_to_context(codec, stream->codecpar);
      if (avcodec_open2(codec, decoder, nullptr) < 0) return 1;
    }
    const int64_t time_ms = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
    const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
    int got = 0;
    if (avcodec_decode_subtitle2(codec, &sub, &got, packet) >= 0 && got) {
      for (unsigned r = 0; r < sub.num_rects; ++r) {
        const AVSubtitleRect* rect = sub.rects[r];
        std::printf("sub %d %s %" PRId64 " %" PRIu32 " %" PRIu32 " %d %d %d %d %d\n", packet->stream_index,
                    language != nullptr ? language->value : "-", time_ms, sub.start_display_time, sub.end_display_time,
                    rect->x, rect->y, rect->w, rect->h, (rect->flags & AV_SUBTITLE_FLAG_FORCED) != 0 ? 1 : 0);
        for (int y = 0; y < rect->h; ++y) {
          const uint8_t* line = rect->data[0] + static_cast<ptrdiff_t>(y) * rect->linesize[0];
          for (int x = 0; x < rect->w; ++x) std::fputc('0' + (line[x] & 0x0F), stdout);
        }
        std::fputc('\n', stdout);
        const uint32_t* colors = reinterpret_cast<const uint32_t*>(rect->data[1]);
        std::printf("colors %08x %08x %08x %08x\n", colors[0], colors[1], colors[2], colors[3]);
      }
      avsubtitle_free(&sub);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  for (auto& entry : codecs) avcodec_free_context(&entry.second);
  avformat_close_input(&format);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--file") {
    av_log_set_level(AV_LOG_ERROR);
    return print_file(argv[2]);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s VOB...\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  // The files as one stream, as a DVD player reads them; or one VobSub index.
  const std::string first = argv[1];
  const bool vobsub = argc == 2 && first.size() > 4 && first.compare(first.size() - 4, 4, ".idx") == 0;
  matroska = argc == 2 && (has_ending(first, ".mkv") || has_ending(first, ".mks") || has_ending(first, ".webm"));
  std::string url = vobsub || matroska ? first : "concat:";
  for (int i = 1; !vobsub && !matroska && i < argc; ++i) url += (i > 1 ? "|" : "") + std::string(argv[i]);

  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, url.c_str(),
                          av_find_input_format(vobsub     ? "vobsub"
                                               : matroska ? "matroska"
                                                          : "mpeg"),
                          nullptr) < 0) {
    std::fprintf(stderr, "cannot open %s\n", url.c_str());
    return 1;
  }
  if (avformat_find_stream_info(format, nullptr) < 0) {
    std::fprintf(stderr, "no stream info\n");
    return 1;
  }
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (decoder == nullptr) return 1;

  std::map<int, SubtitleStream> streams;
  AVPacket* packet = av_packet_alloc();
  AVSubtitle sub;
  while (av_read_frame(format, packet) >= 0) {
    AVStream* stream = format->streams[packet->stream_index];
    if (stream->codecpar->codec_id != AV_CODEC_ID_DVD_SUBTITLE) {
      av_packet_unref(packet);
      continue;
    }
    SubtitleStream& s = streams[packet->stream_index];
    if (s.codec == nullptr) {
      s.codec = avcodec_alloc_context3(decoder);
      avcodec_parameters_to_context(s.codec, stream->codecpar);
      if (avcodec_open2(s.codec, decoder, nullptr) < 0) return 1;
    }
    // A packet with a time stamp starts a unit; the others continue it.
    if (packet->pts != AV_NOPTS_VALUE) {
      s.unit_pack = matroska ? packet->pos : packet->pos - packet->pos % kPackSize;
      s.unit_pts = packet->pts;
    }
    int got = 0;
    if (avcodec_decode_subtitle2(s.codec, &sub, &got, packet) >= 0 && got) {
      print_subtitle(stream, s, sub);
      avsubtitle_free(&sub);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  for (auto& entry : streams) avcodec_free_context(&entry.second.codec);
  avformat_close_input(&format);
  return 0;
}
