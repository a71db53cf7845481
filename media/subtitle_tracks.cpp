/*
 * Copies ready-made DVD subtitle units into the output, one stream per track, cut to a window of
 * the title's timeline and shifted so that the window's start becomes zero. open() adds the
 * streams, so it has to run before the container's header is written. write_until() is then called
 * with rising times, and next_ remembers for each track where the last call stopped.
 */
#include "media/subtitle_tracks.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "media/av_codec.h"
#include "source/common/ticks.h"

namespace norvix::media {
namespace {
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};
}  // namespace

Status SubtitleTracks::open(const std::vector<RemuxSubtitleTrack>& tracks, OutputContainer& output) {
  // Only the address is kept: the tracks must outlive this object, unchanged, as streams_ and
  // next_ run parallel to them.
  tracks_ = &tracks;
  for (const RemuxSubtitleTrack& track : tracks) {
    AVStream* stream = output.add_stream();
    if (stream == nullptr) return make_error("out of memory");
    AVCodecParameters* p = stream->codecpar;
    p->codec_type = AVMEDIA_TYPE_SUBTITLE;
    p->codec_id = AV_CODEC_ID_DVD_SUBTITLE;
    const size_t size = track.codec_private.size();
    // libavcodec wants zeroed padding after the extradata; extradata_size leaves it out.
    p->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (p->extradata == nullptr) return make_error("out of memory");
    std::copy(track.codec_private.begin(), track.codec_private.end(), p->extradata);
    p->extradata_size = static_cast<int>(size);
    stream->time_base = kTickBase;
    if (!track.language.empty()) av_dict_set(&stream->metadata, "language", track.language.c_str(), 0);
    if (!track.title.empty()) av_dict_set(&stream->metadata, "title", track.title.c_str(), 0);
    stream->disposition = (track.is_default ? AV_DISPOSITION_DEFAULT : 0) | (track.forced ? AV_DISPOSITION_FORCED : 0);
    streams_.push_back(stream);
    next_.push_back(0);
  }
  return success();
}

Status SubtitleTracks::write_until(int64_t until, OutputContainer& output, const SubtitleWindow& window) {
  for (size_t t = 0; t < streams_.size(); ++t) {
    const std::vector<RemuxSubtitleUnit>& units = (*tracks_)[t].units;
    // A reference, so that the advance lasts into the next call, units skipped by the window
    // included.
    for (size_t& u = next_[t]; u < units.size() && units[u].start_ticks < until; ++u) {
      const RemuxSubtitleUnit& unit = units[u];
      int64_t start = unit.start_ticks;
      int64_t duration = unit.duration_ticks;
      if (start >= window.to) continue;
      if (start < window.from) {
        // Shown when the output starts: from its start, for what is left of it.
        if (duration < 0 || start + duration <= window.from) continue;
        // With the window from 900000, a unit at 810000 lasting 180000 keeps 90000 and gets time
        // stamp 0.
        duration -= window.from - start;
        start = window.from;
      }
      // The largest int64_t stands for a window without an end, which cuts nothing.
      if (duration >= 0 && window.to != std::numeric_limits<int64_t>::max()) {
        duration = std::min(duration, window.to - start);
      }
      PacketPtr packet(av_packet_alloc());
      if (!packet || av_new_packet(packet.get(), static_cast<int>(unit.bytes.size())) < 0) {
        return make_error("out of memory");
      }
      std::copy(unit.bytes.begin(), unit.bytes.end(), packet->data);
      packet->pts = start - window.from;
      packet->dts = packet->pts;
      // An open-ended unit (-1) goes out with 0, libav's value for an unknown duration.
      packet->duration = std::max<int64_t>(duration, 0);
      packet->flags |= AV_PKT_FLAG_KEY;
      NORVIX_TRY(output.write(packet.get(), streams_[t], kTickBase.num, kTickBase.den));
      ++written_;
    }
  }
  return success();
}

}  // namespace norvix::media
