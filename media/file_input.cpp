/*
 * Reads a video file through libavformat and hands out the packets of one video stream and the
 * chosen audio streams. open picks the streams, marks the rest as discarded and fixes
 * origin_ticks_, the point that picture and chapter times are counted from; next then reads on,
 * while picture_time turns decoder stamps into ticks from that origin. picture_time remembers the
 * last time in last_ticks_, so it has to be called in display order, and seek_before clears it.
 */
#include "media/file_input.h"

#include <algorithm>
#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "media/av_status.h"
#include "source/common/iso639.h"
#include "source/common/language_table.h"

namespace norvix::media {
namespace {
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};
// A choice of up to three digits is a stream's number; longer digit runs are no language either.
constexpr size_t kNumberDigits = 3;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string tag_of(const AVStream& stream, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(stream.metadata, key, nullptr, 0);
  return entry != nullptr && entry->value != nullptr ? entry->value : "";
}

// The language the stream's tag names, as the language table knows it (kNoLanguageCode: none).
uint16_t language_code(const AVStream& stream) {
  const std::string tag = tag_of(stream, "language");
  return tag.size() == 2 ? code_from_language_tag(tag) : code_from_iso639_2(tag);
}

std::string language_name(uint16_t code) {
  if (code == kNoLanguageCode) return "";
  return kLanguageTable[static_cast<size_t>(find_language(code))].name;
}

// Tries the tag itself first, then the language behind it: its two letters, its table name, or an
// ISO 639-2 code for the same language. The code packs the letters high byte first, so 0x6465
// gives "de". An untagged or undetermined stream matches no choice.
bool names_language(const std::string& choice, const AVStream& stream) {
  const std::string wanted = lower(choice);
  const std::string tag = lower(tag_of(stream, "language"));
  if (tag.empty() || tag == kUndeterminedIso639) return false;
  if (wanted == tag) return true;
  const uint16_t code = language_code(stream);
  if (code == kNoLanguageCode) return false;
  const std::string letters{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return wanted == lower(letters) || wanted == lower(language_name(code)) || code_from_iso639_2(wanted) == code;
}

// "1 ger Deutsch (ac3, 2 ch)"
std::string describe(const AVStream& stream, size_t n) {
  std::string text = std::to_string(n);
  const std::string tag = tag_of(stream, "language");
  if (!tag.empty()) text += " " + tag;
  const std::string name = language_name(language_code(stream));
  if (!name.empty()) text += " " + name;
  return text + " (" + avcodec_get_name(stream.codecpar->codec_id) + ", " +
         std::to_string(stream.codecpar->ch_layout.nb_channels) + " ch)";
}
}  // namespace

// Frees the streams too, so the pointers in video_ and audio_ are good only as long as this
// object.
FileInput::~FileInput() { avformat_close_input(&format_); }

Status FileInput::open(const std::string& path, const std::vector<FileAudio>& audio, bool own_subtitles) {
  path_ = path;
  int code = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
  if (code < 0) return av_failure(path, "not a video file libavformat reads", code);
  code = avformat_find_stream_info(format_, nullptr);
  if (code < 0) return av_failure(path, "cannot read the streams", code);
  for (unsigned i = 0; i < format_->nb_streams && video_ == nullptr; ++i) {
    AVStream* stream = format_->streams[i];
    // A cover picture is a video stream of one picture, not the film.
    const bool cover = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !cover) video_ = stream;
  }
  if (video_ == nullptr) {
    return Error{path, -1, "no video stream in the file (subtitles alone go with --subs, beside the video)"};
  }
  if (video_->codecpar->codec_id == AV_CODEC_ID_NONE) {
    return Error{path, -1, "the video stream's codec is one libavcodec does not know"};
  }
  NORVIX_TRY(pick_audio(audio));
  wanted_.assign(format_->nb_streams, false);
  wanted_[static_cast<size_t>(video_->index)] = true;
  for (const AVStream* stream : audio_) wanted_[static_cast<size_t>(stream->index)] = true;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    // Lets the demuxer skip these streams' packets; next still filters by wanted_.
    if (!wanted_[i]) format_->streams[i]->discard = AVDISCARD_ALL;
  }
  // The video's start is its first picture's, whatever the other streams do.
  if (!own_subtitles && video_->start_time != AV_NOPTS_VALUE) {
    origin_ticks_ = av_rescale_q(video_->start_time, video_->time_base, kTickBase);
  } else if (!own_subtitles && format_->start_time != AV_NOPTS_VALUE) {
    // The container's start stands in when the video has none, in AV_TIME_BASE units: 500000
    // becomes 45000 ticks. With own_subtitles neither branch runs and origin_ticks_ stays as it
    // was.
    origin_ticks_ = av_rescale_q(format_->start_time, AVRational{1, AV_TIME_BASE}, kTickBase);
  }
  for (unsigned i = 0; i < format_->nb_chapters; ++i) {
    const AVChapter& chapter = *format_->chapters[i];
    // Moved by the same origin as the pictures, so that both can be compared: a chapter at 60 s
    // with an origin of 45000 lands at 5355000.
    chapter_starts_.push_back(av_rescale_q(chapter.start, chapter.time_base, kTickBase) - origin_ticks_);
  }
  std::sort(chapter_starts_.begin(), chapter_starts_.end());
  size_ = format_->pb != nullptr ? avio_size(format_->pb) : 0;
  return success();
}

// Numbers count the audio streams alone, from 0: in a file with video as stream 0 and audio as 1
// and 2, the choice "1" finds stream 2. audio_ and audio_names_ grow together, so an index means
// the same track in both.
Status FileInput::pick_audio(const std::vector<FileAudio>& audio) {
  std::vector<AVStream*> streams;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) streams.push_back(format_->streams[i]);
  }
  for (const FileAudio& asked : audio) {
    AVStream* found = nullptr;
    // The digit limit keeps stoi in range (999 at most); "1234" is tried as a language instead.
    const bool number = !asked.choice.empty() && asked.choice.size() <= kNumberDigits &&
                        asked.choice.find_first_not_of("0123456789") == std::string::npos;
    if (asked.choice.empty()) {
      if (streams.empty()) continue;  // the first, where there is one
      found = streams.front();
    } else if (number) {
      const auto n = static_cast<size_t>(std::stoi(asked.choice));
      if (n < streams.size()) found = streams[n];
    } else {
      for (AVStream* stream : streams) {
        if (names_language(asked.choice, *stream)) {
          found = stream;
          break;
        }
      }
    }
    if (found == nullptr) {
      std::string listing;
      for (size_t n = 0; n < streams.size(); ++n) listing += (n ? ", " : "") + describe(*streams[n], n);
      return Error{path_, -1,
                   "no audio stream \"" + asked.choice + "\"; the file has " +
                       (streams.empty() ? std::string("none") : std::to_string(streams.size()) + ": " + listing) +
                       " (or give --audio none)"};
    }
    audio_.push_back(found);
    audio_names_.push_back(AudioTrackNames{tag_of(*found, "language"), tag_of(*found, "title")});
  }
  return success();
}

Result<bool> FileInput::next(AVPacket* packet) {
  for (;;) {
    const int code = av_read_frame(format_, packet);
    if (code == AVERROR_EOF) return false;
    if (code < 0) return av_failure(path_, "cannot read the file", code);
    // The size check covers streams libavformat adds while reading, which wanted_ has no entry
    // for.
    if (packet->stream_index >= 0 && static_cast<size_t>(packet->stream_index) < wanted_.size() &&
        wanted_[static_cast<size_t>(packet->stream_index)]) {
      return true;
    }
    av_packet_unref(packet);
  }
}

double FileInput::fraction_read() const {
  if (size_ <= 0 || format_->pb == nullptr) return 0.0;
  return std::clamp(static_cast<double>(avio_tell(format_->pb)) / static_cast<double>(size_), 0.0, 1.0);
}

// A stamped picture counts from the origin: stamp 48600 with origin 45000 gives 3600. One without
// a stamp goes one frame duration past the last, at 25/1 to 3600 + 90000 / 25 = 7200; without a
// last time or a rate it gets 0.
PictureTime FileInput::picture_time(int64_t /*index*/, std::optional<int64_t> stamp_ticks, int rate_numerator,
                                    int rate_denominator) {
  int64_t ticks = 0;
  if (stamp_ticks) {
    ticks = *stamp_ticks - origin_ticks_;
  } else if (last_ticks_ && rate_numerator > 0) {
    ticks = *last_ticks_ + kTicksPerSecond * rate_denominator / rate_numerator;
  }
  // Kept for guessed times too, so a run of unstamped pictures keeps advancing.
  last_ticks_ = ticks;
  return PictureTime{ticks, static_cast<int>(kTicksPerSecond), 1};
}

// Chapters are held as times here, so the position is the picture's time and not a byte offset.
int64_t FileInput::chapter_position(const AVFrame& /*picture*/, const PictureTime& time) const {
  return picture_ticks(time);
}

std::pair<int, int> FileInput::display_aspect() const {
  const AVCodecParameters& p = *video_->codecpar;
  if (p.width <= 0 || p.height <= 0) return {0, 0};
  AVRational sample = av_guess_sample_aspect_ratio(format_, video_, nullptr);
  if (sample.num <= 0 || sample.den <= 0) sample = AVRational{1, 1};
  int num = 0;
  int den = 0;
  // 720x576 with 16:15 pixels is 11520:8640, reduced to 4:3; the 64-bit casts keep the products
  // from overflowing an int.
  av_reduce(&num, &den, static_cast<int64_t>(p.width) * sample.num, static_cast<int64_t>(p.height) * sample.den,
            INT32_MAX);
  return {num, den};
}

std::pair<int, int> FileInput::frame_rate() const {
  const AVRational rate = video_->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return {0, 0};
  return {rate.num, rate.den};
}

bool FileInput::seek_before(int64_t ticks) {
  // The origin goes back on because the file's own stamps include it, and stream -1 below makes
  // libavformat count in AV_TIME_BASE units.
  const int64_t target = av_rescale_q(ticks + origin_ticks_, kTickBase, AVRational{1, AV_TIME_BASE});
  // A time from before the jump must not be carried on to the next unstamped picture.
  last_ticks_.reset();
  // Passing `target` as the upper limit too asks for a place at or before it.
  return avformat_seek_file(format_, -1, INT64_MIN, target, target, 0) >= 0;
}

}  // namespace norvix::media
