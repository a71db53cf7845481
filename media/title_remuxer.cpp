#include "media/title_remuxer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "media/audio_passage.h"
#include "media/av_codec.h"
#include "media/av_status.h"
#include "media/cell_timeline.h"
#include "media/output_container.h"
#include "media/title_input.h"
#include "media/subtitle_tracks.h"
#include "media/title_reader.h"
#include "source/common/byte_view.h"
#include "source/common/program_stream.h"

namespace norvix::media {
namespace {
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};
namespace ps = program_stream;

// MPEG-2 video start codes after 00 00 01: a picture header (its first 10 bits the picture's
// place in display order within its group of pictures) and a group-of-pictures header.
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kGroupStartCode = 0xB8;

// Where in its group a picture is shown, from the first picture header of a packet, and whether
// a group header comes before it; nothing for a packet without a picture header.
struct PicturePlace {
  bool new_group = false;
  int temporal_reference = 0;
};
std::optional<PicturePlace> picture_place(const uint8_t* data, int size) {
  PicturePlace place;
  for (int i = 0; i + 5 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if (data[i + 3] == kGroupStartCode) place.new_group = true;
    if (data[i + 3] == kPictureStartCode) {
      place.temporal_reference = (data[i + 4] << 2) | (data[i + 5] >> 6);
      return place;
    }
  }
  return std::nullopt;
}

// The video packets copied, each at its time stamp moved by its cell's offset. Pictures whose
// packets carry no time stamp (a multiplexer may stamp only one picture of a group) are placed
// in display order, their place in the group from their picture header, each shown for its
// packet's duration (which counts a repeated field), from a stamped picture of the group, else
// from where the group before ended, else from their cell's start. A group is written once
// the next one begins; decoding times only ever go forward, and never past the picture's own.
class VideoCopy {
 public:
  VideoCopy(AVStream* input, AVStream* output, int64_t frame_ticks, std::vector<int64_t> cell_starts)
      : input_(input), output_(output), frame_ticks_(frame_ticks), cell_starts_(std::move(cell_starts)) {}

  Status take(PacketPtr packet, int cell, const CellTimeline& timeline, OutputContainer& container) {
    av_packet_rescale_ts(packet.get(), input_->time_base, kTickBase);
    const std::optional<PicturePlace> place = picture_place(packet->data, packet->size);
    const bool new_group = (place && place->new_group) || cell != group_cell_;
    if (new_group) {
      NORVIX_TRY(flush(container));
      group_base_ = next_display_;
      group_cell_ = cell;
    }
    const int64_t display = place ? group_base_ + place->temporal_reference : next_display_;
    next_display_ = std::max(next_display_, display + 1);
    Waiting waiting{std::move(packet), display};
    if (waiting.packet->pts != AV_NOPTS_VALUE) waiting.pts = timeline.place(cell, waiting.packet->pts);
    if (waiting.packet->dts != AV_NOPTS_VALUE) waiting.dts = timeline.place(cell, waiting.packet->dts);
    waiting_.push_back(std::move(waiting));
    return success();
  }

  // Writes the last group.
  Status finish(OutputContainer& container) { return flush(container); }

  int64_t frames() const { return frames_; }
  int64_t end_ticks() const { return end_ticks_; }
  // The decoding time of the last packet written; the lowest int64 before one.
  int64_t last_dts() const { return last_dts_; }

 private:
  struct Waiting {
    PacketPtr packet;
    int64_t display = 0;
    int64_t dts = AV_NOPTS_VALUE;
    int64_t pts = AV_NOPTS_VALUE;
  };

  int64_t duration_of(const Waiting& w) const { return w.packet->duration > 0 ? w.packet->duration : frame_ticks_; }

  // Gives every waiting picture its presentation time.
  void place_group() {
    std::vector<Waiting*> shown;
    for (Waiting& w : waiting_) shown.push_back(&w);
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Waiting* a, const Waiting* b) { return a->display < b->display; });
    const auto stamped =
        std::find_if(shown.begin(), shown.end(), [](const Waiting* w) { return w->pts != AV_NOPTS_VALUE; });
    size_t first = static_cast<size_t>(stamped - shown.begin());
    if (stamped == shown.end()) {
      // No stamp in the group: it follows the group before in its cell, or starts the cell.
      first = 0;
      const bool continues = group_end_ != AV_NOPTS_VALUE && last_cell_ == group_cell_;
      const bool known_cell = group_cell_ >= 0 && static_cast<size_t>(group_cell_) < cell_starts_.size();
      shown[0]->pts = continues ? group_end_ : known_cell ? cell_starts_[static_cast<size_t>(group_cell_)] : 0;
    }
    // Before the first stamped picture, back from it; after it, on from each picture.
    for (size_t i = first; i-- > 0;) {
      const int64_t missing = shown[i + 1]->display - shown[i]->display - 1;
      shown[i]->pts = shown[i + 1]->pts - duration_of(*shown[i]) - missing * frame_ticks_;
    }
    for (size_t i = first + 1; i < shown.size(); ++i) {
      if (shown[i]->pts != AV_NOPTS_VALUE) continue;
      const int64_t missing = shown[i]->display - shown[i - 1]->display - 1;
      shown[i]->pts = shown[i - 1]->pts + duration_of(*shown[i - 1]) + missing * frame_ticks_;
    }
    group_end_ = shown.back()->pts + duration_of(*shown.back());
    last_cell_ = group_cell_;
  }

  Status flush(OutputContainer& container) {
    if (waiting_.empty()) return success();
    place_group();
    for (Waiting& w : waiting_) {
      AVPacket* packet = w.packet.get();
      int64_t pts = w.pts;
      int64_t dts = w.dts != AV_NOPTS_VALUE ? w.dts : std::min(pts, last_dts_ + frame_ticks_);
      dts = std::min(dts, pts);
      // Where a cell starts before the last one's pictures end, the decoding order still holds.
      if (last_dts_ != std::numeric_limits<int64_t>::min() && dts <= last_dts_) {
        dts = last_dts_ + 1;
        pts = std::max(pts, dts);
      }
      last_dts_ = dts;
      packet->pts = pts;
      packet->dts = dts;
      packet->pos = -1;
      end_ticks_ = std::max(end_ticks_, pts + duration_of(w));
      ++frames_;
      NORVIX_TRY(container.write(packet, output_, kTickBase.num, kTickBase.den));
    }
    waiting_.clear();
    return success();
  }

  AVStream* input_;
  AVStream* output_;
  int64_t frame_ticks_;
  std::vector<int64_t> cell_starts_;
  std::deque<Waiting> waiting_;
  int64_t group_base_ = 0;
  int group_cell_ = -1;
  int last_cell_ = -1;
  int64_t group_end_ = AV_NOPTS_VALUE;
  int64_t next_display_ = 0;
  int64_t last_dts_ = std::numeric_limits<int64_t>::min();
  int64_t frames_ = 0;
  int64_t end_ticks_ = 0;
};

// Each cell's offset: its first navigation pack's start time lands at the cell's start on the
// title's timeline. A cell without one is placed by its first video time stamp instead, when
// the packets come.
Status place_cells(const RemuxJob& job, CellTimeline& timeline) {
  TitleReader reader;
  NORVIX_TRY(reader.open(job.files));
  std::array<uint8_t, ps::kPackSize> block{};
  for (size_t c = 0; c < job.cells.size(); ++c) {
    const RemuxCell& cell = job.cells[c];
    ps::NavigationPack nav;
    const bool read = reader.seek(cell.first_byte) &&
                      reader.read(block.data(), static_cast<int>(block.size())) == static_cast<int>(block.size());
    if (!read && reader.failure()) return *reader.failure();
    if (read && ps::parse_navigation(ByteView(block.data(), block.size()), &nav)) {
      timeline.set_offset(static_cast<int>(c), cell.start_ticks - nav.start_ptm);
    }
  }
  return success();
}

// Chapter k from its start to the next one's (the last to the title's end), named as players
// list them: "Chapter 01" on.
Status write_chapters(const std::vector<int64_t>& starts, int64_t end, OutputContainer& output) {
  for (size_t k = 0; k < starts.size(); ++k) {
    const int64_t until = k + 1 < starts.size() ? starts[k + 1] : std::max(end, starts[k]);
    char name[32];
    std::snprintf(name, sizeof name, "Chapter %02zu", k + 1);
    NORVIX_TRY(output.add_chapter(starts[k], until, name));
  }
  return success();
}

AVRational video_rate(const RemuxJob& job, const AVStream& video) {
  if (job.rate_numerator > 0 && job.rate_denominator > 0) return AVRational{job.rate_numerator, job.rate_denominator};
  if (video.r_frame_rate.num > 0 && video.r_frame_rate.den > 0) return video.r_frame_rate;
  return AVRational{25, 1};
}
}  // namespace

Result<RemuxReport> remux_title(const RemuxJob& job, platform::File* output_file, const std::string& output_name,
                                const JobProgress& progress) {
  if (job.cells.empty())
    return Error{job.files.empty() ? output_name : job.files.front(), -1, "the title has no cells"};
  std::vector<ByteSpan> spans;
  for (const RemuxCell& cell : job.cells) spans.push_back(ByteSpan{cell.first_byte, cell.end_byte});
  std::vector<TitleAudio> asked;
  for (const RemuxAudio& audio : job.audio)
    asked.push_back(TitleAudio{audio.stream_id, true, {audio.language, audio.title}});
  TitleInput input;
  NORVIX_TRY(input.open(job.files, spans, asked));
  const std::string& file = input.path();
  const AVRational rate = video_rate(job, *input.video());
  CellTimeline timeline(rate.num, rate.den);
  NORVIX_TRY(place_cells(job, timeline));

  OutputContainer output;
  NORVIX_TRY(output.open(output_name, output_file));
  AVStream* video_out = output.add_stream();
  if (video_out == nullptr) return make_error("out of memory");
  if (avcodec_parameters_copy(video_out->codecpar, input.video()->codecpar) < 0) return make_error("out of memory");
  video_out->codecpar->codec_tag = 0;
  video_out->time_base = kTickBase;
  video_out->avg_frame_rate = rate;
  const AVCodecParameters& source = *input.video()->codecpar;
  if (source.width > 0 && source.height > 0) {
    AVRational shape{};
    av_reduce(&shape.num, &shape.den, static_cast<int64_t>(job.aspect_numerator) * source.height,
              static_cast<int64_t>(job.aspect_denominator) * source.width, std::numeric_limits<int>::max());
    video_out->sample_aspect_ratio = shape;
    video_out->codecpar->sample_aspect_ratio = shape;
  }
  video_out->disposition = AV_DISPOSITION_DEFAULT;

  RemuxReport report;
  report.width = source.width;
  report.height = source.height;
  // The passage of each audio stream the title carries, by libavformat's stream index; the
  // job's streams it does not carry are reported.
  std::vector<std::unique_ptr<AudioPassage>> audio;
  std::vector<AudioPassage*> audio_of_index;
  for (const RemuxAudio& asked_audio : job.audio) {
    const auto carried = std::find_if(input.audio().begin(), input.audio().end(),
                                      [&](const AVStream* stream) { return stream->id == asked_audio.stream_id; });
    if (carried == input.audio().end()) {
      report.missing_audio.push_back(asked_audio.stream_id);
      continue;
    }
    auto passage = std::make_unique<AudioPassage>();
    NORVIX_TRY(passage->open(*carried, output, AudioTrackNames{asked_audio.language, asked_audio.title}, file, true));
    // The default one, or the first the title carries where that one is missing.
    const bool default_missing = std::none_of(job.audio.begin(), job.audio.end(), [&](const RemuxAudio& a) {
      return a.is_default && std::any_of(input.audio().begin(), input.audio().end(),
                                         [&](const AVStream* stream) { return stream->id == a.stream_id; });
    });
    passage->set_default(asked_audio.is_default || (default_missing && audio.empty()));
    const auto index = static_cast<size_t>((*carried)->index);
    if (audio_of_index.size() <= index) audio_of_index.resize(index + 1, nullptr);
    audio_of_index[index] = passage.get();
    audio.push_back(std::move(passage));
  }
  SubtitleTracks subtitles;
  NORVIX_TRY(subtitles.open(job.subtitles, output));
  // Which streams a player picks first is the job's, not the muxer's guess.
  NORVIX_TRY(output.set_option("default_mode", "passthrough"));
  // A CRC-32 over every cluster costs a third of the run and no reader needs it.
  NORVIX_TRY(output.set_option("write_crc32", "0"));
  NORVIX_TRY(output.write_header());

  std::vector<int64_t> cell_starts;
  for (const RemuxCell& cell : job.cells) cell_starts.push_back(cell.start_ticks);
  VideoCopy video(input.video(), video_out, timeline.frame_ticks(1), std::move(cell_starts));
  PacketPtr packet(av_packet_alloc());
  if (!packet) return make_error("out of memory");
  for (;;) {
    Result<bool> got = input.next(packet.get());
    if (!got) return got.error();
    if (!*got) break;
    const int cell = input.cell();
    if (packet->stream_index == input.video()->index) {
      if (!timeline.placed(cell)) {
        // A cell without a navigation pack: its first stamped picture starts it.
        if (packet->pts == AV_NOPTS_VALUE) {
          av_packet_unref(packet.get());
          continue;
        }
        const int64_t pts = av_rescale_q(packet->pts, input.video()->time_base, kTickBase);
        timeline.set_offset(cell, job.cells[static_cast<size_t>(cell)].start_ticks - pts);
      }
      PacketPtr owned(av_packet_alloc());
      if (!owned) return make_error("out of memory");
      av_packet_move_ref(owned.get(), packet.get());
      NORVIX_TRY(video.take(std::move(owned), cell, timeline, output));
      NORVIX_TRY(subtitles.write_until(video.last_dts(), output));
      if (!progress(video.frames(), input.fraction_read())) {
        report.stopped = true;
        return report;
      }
    } else {
      const auto index = static_cast<size_t>(packet->stream_index);
      AudioPassage* passage = index < audio_of_index.size() ? audio_of_index[index] : nullptr;
      Status queued = passage != nullptr ? passage->queue(packet.get(), cell) : success();
      av_packet_unref(packet.get());
      NORVIX_TRY(queued);
      if (passage != nullptr) NORVIX_TRY(passage->pass(timeline, output, false, video.frames()));
    }
  }
  NORVIX_TRY(video.finish(output));
  if (video.frames() == 0) return Error{file, -1, "the title has no pictures"};
  for (std::unique_ptr<AudioPassage>& passage : audio) {
    NORVIX_TRY(passage->pass(timeline, output, true, video.frames()));
    report.audio_codecs.push_back(passage->codec_name());
  }
  NORVIX_TRY(subtitles.write_until(std::numeric_limits<int64_t>::max(), output));
  report.frames = video.frames();
  report.duration_ticks = video.end_ticks();
  report.subtitle_units = subtitles.written();
  NORVIX_TRY(write_chapters(job.chapter_ticks, report.duration_ticks, output));
  report.chapters = static_cast<int>(job.chapter_ticks.size());
  NORVIX_TRY(output.finish());
  return report;
}

}  // namespace norvix::media
