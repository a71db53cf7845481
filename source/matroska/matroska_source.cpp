#include "source/matroska/matroska_source.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "platform/file.h"
#include "source/matroska/ebml_reader.h"
#include "source/common/iso639.h"
#include "source/matroska/matroska_ids.h"
#include "source/common/unit_decoder.h"
#include "source/vobsub/vobsub_index.h"

namespace norvix {

namespace mk = matroska;
using ebml::ElementHeader;

namespace {

constexpr size_t kMaxCodecIdLength = 64;
constexpr size_t kMaxLanguageLength = 64;
constexpr size_t kMaxNameLength = 4096;
constexpr size_t kMaxDocTypeLength = 64;
// An .idx text without time stamps is a few kilobytes.
constexpr size_t kMaxCodecPrivateLength = size_t{1} << 20;
constexpr size_t kMaxStrippedLength = 4096;
// More encodings than compression and stripping never occur; more is a damaged file.
constexpr size_t kMaxEncodings = 4;
// Units are at most 65535 bytes: an inflated frame larger than that is no unit.
constexpr size_t kMaxUnitSize = 0xFFFF;
// A block's head: track number (at most 8 bytes), 16-bit time, flags, lace count.
constexpr size_t kBlockHeadRoom = ebml::kMaxSizeLength + 4;
constexpr int64_t kNsPerMs = 1000000;
// TimestampScale beyond one second per tick is no real file; the limit keeps the arithmetic exact.
constexpr uint64_t kMaxTimestampScale = 1000000000;
// Ticks of the 90 kHz clock per nanosecond, and an end beyond any real file (2^60 ticks, 400 000 years).
constexpr double kClockTicksPerNs = 90.0 / 1e6;
constexpr double kMaxEndTicks = 1152921504606846976.0;
// Progress is reported after this many bytes.
constexpr int64_t kProgressStep = int64_t{64} * 1024 * 1024;

// The grey ramp that mkvmerge writes for a VobSub track that came without a palette: a file
// looks the same in Norvix before and after such a remux, and every index is visible.
constexpr std::array<uint32_t, SubpictureSource::kPaletteSize> kDefaultPalette = {
    0xBEBEBE, 0x171717, 0x5F5F5F, 0xE7E7E7, 0x828282, 0x828282, 0x828282, 0x828282,
    0x828282, 0x828282, 0x828282, 0x828282, 0xBEBEBE, 0x000000, 0xF6F6F6, 0x828282};

// Elements that only stand at the Segment's top level: one of them ends a Cluster of unknown
// size, and reading picks up again at one after damage.
bool is_top_level(uint32_t id) {
  switch (id) {
    case mk::kCluster:
    case mk::kCues:
    case mk::kTags:
    case mk::kInfo:
    case mk::kTracks:
    case mk::kSeekHead:
    case mk::kChapters:
    case mk::kAttachments:
    case mk::kEbmlHeader:
    case mk::kSegment:
      return true;
    default:
      return false;
  }
}

// floor(ticks * scale / 1e6): milliseconds, exactly, and the 90 kHz clock ticks past them
// (0..89); false when they overflow.
bool ticks_to_ms(int64_t ticks, uint64_t scale, int64_t* ms, uint8_t* clock_ticks_past) {
  int64_t q = ticks / kNsPerMs;
  int64_t r = ticks % kNsPerMs;
  if (r < 0) {
    r += kNsPerMs;
    q -= 1;
  }
  // q * 1e6 ticks are q * scale whole milliseconds; r * scale (below 1e6 * 1e9) nanoseconds.
  int64_t whole = 0;
  if (__builtin_mul_overflow(q, static_cast<int64_t>(scale), &whole)) return false;
  const int64_t rest_ns = r * static_cast<int64_t>(scale);
  *clock_ticks_past = static_cast<uint8_t>(rest_ns % kNsPerMs * kTicksPerMs / kNsPerMs);
  return !__builtin_add_overflow(whole, rest_ns / kNsPerMs, ms);
}

// A text from the file as a message may quote it: printable, on one line, short.
std::string quoted(const std::string& text) {
  constexpr size_t kMaxQuoted = 40;
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < kMaxQuoted; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return out + (text.size() > kMaxQuoted ? "...\"" : "\"");
}

// zlib data inflated, to at most `limit` bytes.
Result<std::vector<uint8_t>> inflate_bytes(const std::vector<uint8_t>& in, size_t limit, int64_t offset) {
  std::vector<uint8_t> out(limit + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return make_error("zlib could not start", offset);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const size_t produced = out.size() - z.avail_out;
  const std::string reason = z.msg != nullptr ? z.msg : "";
  inflateEnd(&z);
  if (status == Z_STREAM_END) {
    out.resize(produced);
    return out;
  }
  if (produced > limit) return make_error("the data inflates to more than " + std::to_string(limit) + " bytes", offset);
  return make_error("the zlib data is damaged" + (reason.empty() ? std::string() : " (" + reason + ")"), offset);
}

// Bytes as they were before `encodings` (in the order applied) were applied to them.
Result<std::vector<uint8_t>> undo_encodings(std::vector<uint8_t> bytes, const std::vector<FrameEncoding>& encodings,
                                            size_t limit, int64_t offset) {
  for (auto e = encodings.rbegin(); e != encodings.rend(); ++e) {
    if (e->kind == FrameEncoding::Kind::kZlib) {
      Result<std::vector<uint8_t>> inflated = inflate_bytes(bytes, limit, offset);
      if (!inflated) return inflated.error();
      bytes = std::move(*inflated);
    } else {
      bytes.insert(bytes.begin(), e->stripped.begin(), e->stripped.end());
    }
  }
  return bytes;
}

}  // namespace

// One pass over the file: the EBML header, the Segment's top-level elements in order, the
// tracks, and every block of an S_VOBSUB track.
class MatroskaSource::Scanner {
 public:
  Scanner(MatroskaSource& source, ProgressCallback progress) : source_(source), progress_(progress) {}

  Status run(const std::string& path) {
    NORVIX_TRY(reader_.open(path));
    const int64_t file_end = reader_.file_size();
    Result<ElementHeader> head = reader_.read_header(0, file_end);
    if (!head || head->id != mk::kEbmlHeader) return reader_.error_at(0, "not a Matroska file (no EBML header)");
    NORVIX_TRY(read_ebml_header(*head));
    // Void elements may stand before the Segment.
    int64_t pos = head->end();
    Result<ElementHeader> segment = reader_.read_header(pos, file_end, true);
    while (segment && segment->id == mk::kVoid) {
      pos = segment->end();
      segment = reader_.read_header(pos, file_end, true);
    }
    if (!segment) return segment.error();
    if (segment->id != mk::kSegment) return reader_.error_at(pos, "no Segment after the EBML header");
    // A file cut short (a download, a copy that failed) is read as far as it goes.
    NORVIX_TRY(read_segment(*segment));
    if (source_.tracks_.empty()) {
      if (!tracks_seen_) return reader_.error_at(-1, "no track list (Tracks) in the file");
      return reader_.error_at(-1, "no DVD subtitle track (S_VOBSUB) in the file");
    }
    return finish();
  }

 private:
  struct PendingFrame {
    int64_t offset;
    uint32_t size;
    int64_t ticks;
    uint32_t lace_index;
  };

  Status read_ebml_header(const ElementHeader& header) {
    for (int64_t pos = header.data_offset; pos < header.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, header.end());
      if (!e) return e.error();
      if (e->id == mk::kDocType) {
        Result<std::string> doc_type = reader_.read_string(*e, kMaxDocTypeLength);
        if (!doc_type) return doc_type.error();
        if (*doc_type != mk::kDocTypeMatroska && *doc_type != mk::kDocTypeWebm) {
          return reader_.error_at(e->offset, "document type " + quoted(*doc_type) + " is not Matroska");
        }
      } else if (e->id == mk::kEbmlMaxIdLength || e->id == mk::kEbmlMaxSizeLength) {
        Result<uint64_t> limit = reader_.read_unsigned(*e);
        if (!limit) return limit.error();
        const uint64_t most = e->id == mk::kEbmlMaxIdLength ? ebml::kMaxIdLength : ebml::kMaxSizeLength;
        if (*limit > most) return reader_.error_at(e->offset, "EBML lengths beyond " + std::to_string(most) + " bytes");
      }
      pos = e->end();
    }
    return success();
  }

  // The first damage passed over is kept; reading goes on at the next top-level element.
  void note_damage(const Error& error) { source_.note_load_damage(error); }

  Status read_segment(const ElementHeader& segment) {
    segment_end_ = segment.end();
    int64_t next_report = kProgressStep;
    for (int64_t pos = segment.data_offset; pos < segment_end_;) {
      if (progress_ != nullptr && pos >= next_report) {
        next_report = pos + kProgressStep;
        if (!progress_("Reading", static_cast<float>(static_cast<double>(pos) / reader_.file_size()), false)) {
          return reader_.error_at(pos, "reading stopped");
        }
      }
      // A Cluster cut short (by the file's end, or a damaged size) still gives the blocks
      // that lie wholly inside what is there; it ends as one of unknown size does.
      Result<ElementHeader> e = reader_.read_header(pos, segment_end_, true);
      if (e && e->cut) {
        const Error cut =
            reader_.error_at(pos, "element " + ebml::id_text(e->id) + " runs past the end of its Segment");
        if (e->id != mk::kCluster) {
          e = cut;
        } else if (tracks_seen_) {
          note_damage(cut);
          e->unknown_size = true;
        }
      }
      if (!e) {
        // Before the tracks are known there is nothing to keep: the file is not usable.
        if (!tracks_seen_) return e.error();
        note_damage(e.error());
        pos = resync(pos + 1);
        continue;
      }
      if (e->id == mk::kEbmlHeader || e->id == mk::kSegment) break;  // a second segment: not ours
      Result<int64_t> next = read_top_level(*e);
      if (!next) {
        if (!tracks_seen_) return next.error();
        note_damage(next.error());
        pos = resync(e->offset + 1);
        continue;
      }
      pos = *next;
    }
    return success();
  }

  // Reads or passes over one top-level element; the position after it.
  Result<int64_t> read_top_level(const ElementHeader& e) {
    switch (e.id) {
      case mk::kInfo:
        NORVIX_TRY(read_info(e));
        return e.end();
      case mk::kTracks:
        if (!tracks_seen_) NORVIX_TRY(read_tracks(e));
        tracks_seen_ = true;
        return e.end();
      case mk::kCluster:
        return read_cluster(e);
      default:
        // An element of unknown size can only be passed over by what follows it.
        if (e.unknown_size)
          return reader_.error_at(e.offset, "element " + ebml::id_text(e.id) + " has an unknown size");
        return e.end();
    }
  }

  // The next position from `from` on where a top-level element starts whose header fits the
  // Segment, or the Segment's end.
  int64_t resync(int64_t from) {
    constexpr size_t kChunk = 64 * 1024;
    for (int64_t pos = from; pos + ebml::kMaxIdLength <= segment_end_;) {
      Result<ByteView> bytes = reader_.view(pos, kChunk);
      if (!bytes || bytes->size() < static_cast<size_t>(ebml::kMaxIdLength)) break;
      const size_t last = bytes->size() - ebml::kMaxIdLength;
      size_t found = last + 1;
      for (size_t i = 0; i <= last; ++i) {
        if (bytes->u8(i) >= 0x10 && bytes->u8(i) <= 0x1F && is_top_level(bytes->be32(i))) {
          found = i;
          break;
        }
      }
      if (found <= last) {
        const int64_t candidate = pos + static_cast<int64_t>(found);
        Result<ElementHeader> e = reader_.read_header(candidate, segment_end_);
        if (e && e->id != mk::kEbmlHeader && e->id != mk::kSegment) return candidate;
        pos = candidate + 1;
      } else {
        pos += static_cast<int64_t>(last + 1);
      }
    }
    return segment_end_;
  }

  Status read_info(const ElementHeader& info) {
    for (int64_t pos = info.data_offset; pos < info.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, info.end());
      if (!e) return e.error();
      if (e->id == mk::kTimestampScale) {
        Result<uint64_t> scale = reader_.read_unsigned(*e);
        if (!scale) return scale.error();
        if (*scale == 0 || *scale > kMaxTimestampScale) {
          return reader_.error_at(e->offset, "TimestampScale " + std::to_string(*scale) + " ns is out of range");
        }
        timestamp_scale_ = *scale;
      } else if (e->id == mk::kDuration) {
        Result<double> duration = reader_.read_float(*e);
        if (!duration) return duration.error();
        duration_ticks_ = *duration;
      }
      pos = e->end();
    }
    return success();
  }

  Status read_tracks(const ElementHeader& tracks) {
    for (int64_t pos = tracks.data_offset; pos < tracks.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, tracks.end());
      if (!e) return e.error();
      if (e->id == mk::kTrackEntry) NORVIX_TRY(read_track_entry(*e));
      pos = e->end();
    }
    return success();
  }

  Status read_track_entry(const ElementHeader& entry) {
    MatroskaTrack track;
    std::string codec_id;
    std::string language = "eng";  // the element's default
    std::string language_bcp47;
    std::vector<uint8_t> codec_private;
    std::vector<FrameEncoding> private_encodings;
    uint64_t type = 0;
    bool enabled = true;
    int32_t pixel_width = 0;
    int32_t pixel_height = 0;
    for (int64_t pos = entry.data_offset; pos < entry.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, entry.end());
      if (!e) return e.error();
      pos = e->end();
      switch (e->id) {
        case mk::kTrackNumber: {
          Result<uint64_t> v = reader_.read_unsigned(*e);
          if (!v) return v.error();
          track.number = *v;
          break;
        }
        case mk::kTrackType: {
          Result<uint64_t> v = reader_.read_unsigned(*e);
          if (!v) return v.error();
          type = *v;
          break;
        }
        case mk::kFlagDefault:
        case mk::kFlagForced:
        case mk::kFlagEnabled: {
          Result<uint64_t> v = reader_.read_unsigned(*e);
          if (!v) return v.error();
          (e->id == mk::kFlagDefault  ? track.default_flag
           : e->id == mk::kFlagForced ? track.forced_flag
                                      : enabled) = *v != 0;
          break;
        }
        case mk::kDefaultDuration: {
          Result<uint64_t> v = reader_.read_unsigned(*e);
          if (!v) return v.error();
          track.default_duration_ns = *v;
          break;
        }
        case mk::kCodecId:
        case mk::kLanguage:
        case mk::kLanguageBcp47:
        case mk::kName: {
          Result<std::string> v = reader_.read_string(*e, e->id == mk::kName      ? kMaxNameLength
                                                          : e->id == mk::kCodecId ? kMaxCodecIdLength
                                                                                  : kMaxLanguageLength);
          if (!v) return v.error();
          (e->id == mk::kCodecId         ? codec_id
           : e->id == mk::kLanguage      ? language
           : e->id == mk::kLanguageBcp47 ? language_bcp47
                                         : track.name) = std::move(*v);
          break;
        }
        case mk::kCodecPrivate: {
          // Only a subtitle track's is wanted; a video track's may be large and is passed over.
          if (static_cast<uint64_t>(e->size) > kMaxCodecPrivateLength) break;
          Result<std::vector<uint8_t>> v = reader_.read_binary(*e, kMaxCodecPrivateLength);
          if (!v) return v.error();
          codec_private = std::move(*v);
          track.has_codec_private = true;
          break;
        }
        case mk::kVideo:
          NORVIX_TRY(read_video(*e, &pixel_width, &pixel_height));
          break;
        case mk::kContentEncodings:
          NORVIX_TRY(read_encodings(*e, &track, &private_encodings));
          break;
        default:
          break;
      }
    }
    if (type == mk::kTrackTypeVideo) {
      if (video_width_ == 0 && pixel_width > 0 && pixel_height > 0) {
        video_width_ = pixel_width;
        video_height_ = pixel_height;
        if (track.default_duration_ns > 0)
          frame_rate_ = static_cast<float>(1e9 / static_cast<double>(track.default_duration_ns));
      }
      return success();
    }
    if (codec_id != mk::kCodecVobSub) return success();
    if (track.number == 0) return reader_.error_at(entry.offset, "an S_VOBSUB track without a track number");
    for (const MatroskaTrack& other : source_.tracks_) {
      if (other.number == track.number)
        return reader_.error_at(entry.offset, "two tracks numbered " + std::to_string(track.number));
    }
    if (source_.tracks_.size() >= static_cast<size_t>(kSubstreamCount)) {
      note_damage(reader_.error_at(entry.offset, "more than 32 S_VOBSUB tracks; track " + std::to_string(track.number) +
                                                     " and those after it are left out"));
      return success();
    }
    (void)enabled;  // a disabled track is still the user's to choose
    track.language = language_bcp47.empty() ? language : language_bcp47;
    track.code = language_bcp47.empty() ? code_from_iso639_2(language) : code_from_language_tag(language_bcp47);
    if (!codec_private.empty() && !private_encodings.empty()) {
      Result<std::vector<uint8_t>> plain =
          undo_encodings(std::move(codec_private), private_encodings, kMaxCodecPrivateLength, entry.offset);
      if (!plain) return plain.in_file(reader_.path()).error();
      codec_private = std::move(*plain);
    }
    if (!codec_private.empty()) {
      // The text of a VobSub index without its time stamps. Its time offset is not applied:
      // players go by the blocks' times, and so does Norvix.
      Result<VobSubIndex> idx = parse_vobsub_index(ByteView(codec_private.data(), codec_private.size()));
      if (!idx) {
        note_damage(reader_.error_at(entry.offset, "the CodecPrivate of track " + std::to_string(track.number) +
                                                       " cannot be read (" + idx.error().what + ")"));
      } else {
        if (idx->has_palette) track.palette = idx->palette;
        DrawingSettings settings;
        settings.offset_x = idx->origin_x;
        settings.offset_y = idx->origin_y;
        settings.forced_only = idx->forced_only;
        settings.use_custom_colors = idx->custom_colors;
        settings.custom_colors = idx->colors;
        const auto first = std::find(idx->transparent.begin(), idx->transparent.end(), true);
        settings.transparent_color =
            first == idx->transparent.end() ? 0 : static_cast<int32_t>(first - idx->transparent.begin());
        track.settings = settings;
        if (idx->has_size && subtitle_width_ == 0) {
          subtitle_width_ = idx->width;
          subtitle_height_ = idx->height;
        }
      }
    }
    source_.tracks_.push_back(std::move(track));
    return success();
  }

  Status read_video(const ElementHeader& video, int32_t* width, int32_t* height) {
    for (int64_t pos = video.data_offset; pos < video.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, video.end());
      if (!e) return e.error();
      if (e->id == mk::kPixelWidth || e->id == mk::kPixelHeight) {
        Result<uint64_t> v = reader_.read_unsigned(*e);
        if (!v) return v.error();
        const int32_t side = *v <= 4095 ? static_cast<int32_t>(*v) : 0;
        *(e->id == mk::kPixelWidth ? width : height) = side;
      }
      pos = e->end();
    }
    return success();
  }

  // The track's encodings of its frames, and those of its CodecPrivate.
  Status read_encodings(const ElementHeader& encodings, MatroskaTrack* track,
                        std::vector<FrameEncoding>* private_encodings) {
    struct Found {
      uint64_t order = 0;
      uint64_t scope = mk::kScopeFrames;
      FrameEncoding encoding;
      int64_t offset = 0;
    };
    std::vector<Found> found;
    for (int64_t pos = encodings.data_offset; pos < encodings.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, encodings.end());
      if (!e) return e.error();
      pos = e->end();
      if (e->id != mk::kContentEncoding) continue;
      if (found.size() >= kMaxEncodings)
        return reader_.error_at(e->offset, "more content encodings than a track can use");
      Found f;
      f.offset = e->offset;
      uint64_t type = mk::kEncodingTypeCompression;
      bool compressed = false;
      for (int64_t p = e->data_offset; p < e->end();) {
        Result<ElementHeader> c = reader_.read_header(p, e->end());
        if (!c) return c.error();
        p = c->end();
        if (c->id == mk::kContentEncodingOrder || c->id == mk::kContentEncodingScope ||
            c->id == mk::kContentEncodingType) {
          Result<uint64_t> v = reader_.read_unsigned(*c);
          if (!v) return v.error();
          (c->id == mk::kContentEncodingOrder ? f.order : c->id == mk::kContentEncodingScope ? f.scope : type) = *v;
        } else if (c->id == mk::kContentEncryption) {
          type = 1;
        } else if (c->id == mk::kContentCompression) {
          compressed = true;
          uint64_t algo = mk::kCompAlgoZlib;
          for (int64_t q = c->data_offset; q < c->end();) {
            Result<ElementHeader> a = reader_.read_header(q, c->end());
            if (!a) return a.error();
            q = a->end();
            if (a->id == mk::kContentCompAlgo) {
              Result<uint64_t> v = reader_.read_unsigned(*a);
              if (!v) return v.error();
              algo = *v;
            } else if (a->id == mk::kContentCompSettings) {
              Result<std::vector<uint8_t>> v = reader_.read_binary(*a, kMaxStrippedLength);
              if (!v) return v.error();
              f.encoding.stripped = std::move(*v);
            }
          }
          if (algo == mk::kCompAlgoZlib) {
            f.encoding.kind = FrameEncoding::Kind::kZlib;
          } else if (algo == mk::kCompAlgoHeaderStripping) {
            f.encoding.kind = FrameEncoding::Kind::kHeaderStripping;
          } else {
            return reader_.error_at(c->offset, "compression " + std::to_string(algo) +
                                                   " is not supported (only zlib and header stripping)");
          }
        }
      }
      if (type != mk::kEncodingTypeCompression) return reader_.error_at(e->offset, "the track is encrypted");
      if (!compressed) f.encoding.kind = FrameEncoding::Kind::kZlib;  // the element's default
      found.push_back(std::move(f));
    }
    // Lower orders were applied first.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.order < b.order; });
    for (Found& f : found) {
      if ((f.scope & mk::kScopeCodecPrivate) != 0) private_encodings->push_back(f.encoding);
      if ((f.scope & mk::kScopeFrames) != 0) track->encodings.push_back(std::move(f.encoding));
    }
    return success();
  }

  // The Cluster's blocks; the position after the Cluster (for one of unknown size, the first
  // element that cannot be its child).
  Result<int64_t> read_cluster(const ElementHeader& cluster) {
    if (!tracks_seen_) {
      note_damage(reader_.error_at(cluster.offset, "a Cluster before the track list is passed over"));
      if (cluster.unknown_size)
        return reader_.error_at(cluster.offset, "a Cluster of unknown size before the track list");
      return cluster.end();
    }
    uint64_t cluster_time = 0;
    int64_t pos = cluster.data_offset;
    const int64_t end = cluster.end();
    while (pos < end) {
      if (cluster.unknown_size) {
        Result<uint32_t> id = reader_.peek_id(pos, end);
        if (!id) return id.error();
        if (is_top_level(*id)) return pos;
      }
      Result<ElementHeader> e = reader_.read_header(pos, end);
      if (!e) return e.error();
      pos = e->end();
      switch (e->id) {
        case mk::kClusterTimestamp: {
          Result<uint64_t> v = reader_.read_unsigned(*e);
          if (!v) return v.error();
          if (*v > static_cast<uint64_t>(INT64_MAX / 2))
            return reader_.error_at(e->offset, "the Cluster's time is out of range");
          cluster_time = *v;
          break;
        }
        case mk::kSimpleBlock:
          NORVIX_TRY(read_block(*e, cluster_time));
          break;
        case mk::kBlockGroup:
          for (int64_t p = e->data_offset; p < e->end();) {
            Result<ElementHeader> b = reader_.read_header(p, e->end());
            if (!b) return b.error();
            if (b->id == mk::kBlock) NORVIX_TRY(read_block(*b, cluster_time));
            p = b->end();
          }
          break;
        default:
          if (e->unknown_size)
            return reader_.error_at(e->offset, "element " + ebml::id_text(e->id) + " has an unknown size");
          break;
      }
    }
    return pos;
  }

  int language_of_track(uint64_t number) const {
    for (size_t k = 0; k < source_.tracks_.size(); ++k) {
      if (source_.tracks_[k].number == number) return static_cast<int>(k);
    }
    return -1;
  }

  Status read_block(const ElementHeader& block, uint64_t cluster_time) {
    Result<ByteView> head =
        reader_.view(block.data_offset, static_cast<size_t>(std::min<int64_t>(block.size, kBlockHeadRoom)));
    if (!head) return head.error();
    ebml::Vint track;
    if (!ebml::read_vint(*head, ebml::kMaxSizeLength, &track))
      return reader_.error_at(block.offset, "a block without a valid track number");
    const int language = language_of_track(track.value);
    if (language < 0) return success();  // another track's: passed over by its size
    const size_t time_at = static_cast<size_t>(track.length);
    if (!head->contains(time_at, 3)) return reader_.error_at(block.offset, "a block too short for its head");
    const int16_t relative = static_cast<int16_t>(head->be16(time_at));
    const uint8_t flags = head->u8(time_at + 2);
    const int64_t ticks = static_cast<int64_t>(cluster_time) + relative;
    const int64_t frames_at = block.data_offset + static_cast<int64_t>(time_at) + 3;
    const int64_t frames_size = block.end() - frames_at;
    std::vector<PendingFrame>& list = pending_[static_cast<size_t>(language)];
    const uint8_t lacing = flags & mk::kLacingMask;
    if (lacing == mk::kLacingNone) {
      if (frames_size > static_cast<int64_t>(kMaxFrameSize)) {
        return reader_.error_at(block.offset, "a subtitle frame of " + std::to_string(frames_size) + " bytes");
      }
      list.push_back({frames_at, static_cast<uint32_t>(frames_size), ticks, 0});
      return success();
    }
    return read_laces(block, lacing, frames_at, frames_size, ticks, list);
  }

  // A laced block's frames: their sizes stand in front of them, the last one takes the rest.
  Status read_laces(const ElementHeader& block, uint8_t lacing, int64_t at, int64_t size, int64_t ticks,
                    std::vector<PendingFrame>& list) {
    if (size > static_cast<int64_t>(kMaxFrameSize))
      return reader_.error_at(block.offset, "a laced subtitle block of " + std::to_string(size) + " bytes");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    NORVIX_TRY(reader_.read_bytes(at, bytes.data(), bytes.size()));
    ByteView data(bytes.data(), bytes.size());
    if (data.empty()) return reader_.error_at(block.offset, "a laced block without its lace count");
    const size_t count = size_t{data.u8(0)} + 1;
    size_t p = 1;
    std::vector<uint64_t> sizes;
    sizes.reserve(count);
    auto broken = [&] { return reader_.error_at(block.offset, "the block's lace sizes do not fit it"); };
    if (lacing == mk::kLacingFixed) {
      const uint64_t rest = data.size() - p;
      if (rest % count != 0) return broken();
      sizes.assign(count, rest / count);
    } else {
      uint64_t sum = 0;
      for (size_t i = 0; i + 1 < count; ++i) {
        uint64_t lace = 0;
        if (lacing == mk::kLacingXiph) {
          uint8_t b = 0;
          do {
            if (p >= data.size()) return broken();
            b = data.u8(p++);
            lace += b;
          } while (b == 0xFF);
        } else {
          ebml::Vint v;
          if (!ebml::read_vint(data.sub(p, ebml::kMaxSizeLength), ebml::kMaxSizeLength, &v)) return broken();
          p += static_cast<size_t>(v.length);
          if (i == 0) {
            lace = v.value;
          } else {
            const int64_t previous = static_cast<int64_t>(sizes.back());
            const int64_t next = previous + ebml::vint_signed(v);
            if (next < 0) return broken();
            lace = static_cast<uint64_t>(next);
          }
        }
        if (lace > data.size()) return broken();
        sum += lace;
        if (sum > data.size()) return broken();
        sizes.push_back(lace);
      }
      if (p + sum > data.size()) return broken();
      sizes.push_back(data.size() - p - sum);
    }
    int64_t offset = at + static_cast<int64_t>(p);
    for (size_t i = 0; i < count; ++i) {
      list.push_back({offset, static_cast<uint32_t>(sizes[i]), ticks, static_cast<uint32_t>(i)});
      offset += static_cast<int64_t>(sizes[i]);
    }
    return success();
  }

  // Times into milliseconds, every language in ascending start time.
  Status finish() {
    source_.video_width = subtitle_width_ > 0 ? subtitle_width_ : video_width_ > 0 ? video_width_ : kDefaultWidth;
    source_.video_height = subtitle_width_ > 0 ? subtitle_height_ : video_width_ > 0 ? video_height_ : kDefaultHeight;
    source_.frame_rate = frame_rate_;
    // A last unit that nothing stops stays to the end of the file, as players show it.
    const double end_ticks = duration_ticks_ * static_cast<double>(timestamp_scale_) * kClockTicksPerNs;
    if (end_ticks > 0 && end_ticks < kMaxEndTicks) source_.title_end_ticks = static_cast<int64_t>(end_ticks);
    for (size_t k = 0; k < source_.tracks_.size(); ++k) {
      MatroskaTrack& track = source_.tracks_[k];
      source_.language_codes.push_back(track.code);
      struct Timed {
        int64_t ms;
        uint8_t clock_ticks_past;
        int64_t offset;
        uint32_t size;
      };
      std::vector<Timed> timed;
      timed.reserve(pending_[k].size());
      for (const PendingFrame& f : pending_[k]) {
        int64_t ms = 0;
        uint8_t past = 0;
        if (!ticks_to_ms(f.ticks, timestamp_scale_, &ms, &past)) {
          note_damage(reader_.error_at(f.offset, "a block time beyond what milliseconds can hold"));
          continue;
        }
        if (f.lace_index > 0) ms += static_cast<int64_t>(f.lace_index * (track.default_duration_ns / kNsPerMs));
        timed.push_back({ms, past, f.offset, f.size});
      }
      std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
      std::vector<SubpictureEntry>& entries = source_.entries[k];
      std::vector<uint32_t>& sizes = source_.frame_sizes_[k];
      entries.reserve(timed.size());
      sizes.reserve(timed.size());
      for (const Timed& t : timed) {
        entries.push_back({t.offset, t.ms, t.clock_ticks_past});
        sizes.push_back(t.size);
      }
    }
    if (progress_ != nullptr) progress_("Reading", 1.0f, true);
    return success();
  }

  MatroskaSource& source_;
  ProgressCallback progress_;
  ebml::Reader reader_;
  int64_t segment_end_ = 0;
  bool tracks_seen_ = false;
  uint64_t timestamp_scale_ = mk::kDefaultTimestampScale;
  int32_t subtitle_width_ = 0;
  int32_t subtitle_height_ = 0;
  int32_t video_width_ = 0;
  int32_t video_height_ = 0;
  float frame_rate_ = 0.0f;
  double duration_ticks_ = 0;  // Info's Duration, in TimestampScale ticks
  std::array<std::vector<PendingFrame>, kSubstreamCount> pending_;
};

Result<std::unique_ptr<MatroskaSource>> MatroskaSource::open(const std::string& path, int substream,
                                                             ProgressCallback progress) {
  try {
    std::unique_ptr<MatroskaSource> source(new MatroskaSource(substream, progress));
    source->path_ = path;
    Scanner scanner(*source, progress);
    Status read = scanner.run(path);
    if (!read) return read.error();
    if (!source->add_file(path)) return Error{path, -1, "the file cannot be read"};
    return source;
  } catch (const std::bad_alloc&) {
    return Error{path, -1, "out of memory while reading the file"};
  }
}

bool MatroskaSource::is_matroska(const std::string& path) {
  platform::File file;
  if (!file.open_read(path)) return false;
  uint8_t magic[4] = {};
  if (file.read(magic, sizeof magic) != static_cast<int64_t>(sizeof magic)) return false;
  return ByteView(magic, sizeof magic).be32(0) == mk::kEbmlHeader;
}

SubpictureSource* MatroskaSource::clone() const {
  return copy_or_null([this] { return new MatroskaSource(*this); });
}

std::optional<DrawingSettings> MatroskaSource::initial_settings() const {
  const size_t k = static_cast<size_t>(selected_substream());
  return k < tracks_.size() && tracks_[k].settings ? *tracks_[k].settings : DrawingSettings();
}

bool MatroskaSource::palette_known() const {
  const size_t k = static_cast<size_t>(selected_substream());
  return k < tracks_.size() && tracks_[k].palette.has_value();
}

void MatroskaSource::use_palette(const Palette& palette) {
  for (MatroskaTrack& track : tracks_) track.palette = palette;
}

const SubpictureSource::Palette& MatroskaSource::unit_palette(int n) const {
  // A substream beyond the tracks has no units; it shows the first track's colours.
  const size_t selected = static_cast<size_t>(selected_substream());
  const size_t k = selected < tracks_.size() ? selected : 0;
  return k < tracks_.size() && tracks_[k].palette ? *tracks_[k].palette : kDefaultPalette;
}

Result<std::vector<uint8_t>> MatroskaSource::read_unit(int n) {
  const size_t k = static_cast<size_t>(selected_substream());
  if (k >= tracks_.size() || n < 0 || static_cast<size_t>(n) >= entries[k].size()) {
    return make_error("no unit " + std::to_string(n) + " in the stream");
  }
  const int64_t offset = entries[k][static_cast<size_t>(n)].position;
  const uint32_t size = frame_sizes_[k][static_cast<size_t>(n)];
  try {
    std::vector<uint8_t> frame(size);
    if (seek(offset, 0) != offset || (size > 0 && read(frame.data(), size) != static_cast<int64_t>(size))) {
      return Error{path_, offset, "the frame is cut short by the end of the file"};
    }
    const MatroskaTrack& track = tracks_[k];
    Result<std::vector<uint8_t>> decoded = undo_encodings(std::move(frame), track.encodings, kMaxUnitSize, offset);
    if (!decoded) return decoded.in_file(path_).error();
    frame = std::move(*decoded);
    if (frame.size() < kUnitHeadSize) return Error{path_, offset, "the frame is too short for a subpicture unit"};
    const uint32_t unit_size = ByteView(frame.data(), frame.size()).be16(0);
    if (unit_size < kUnitHeadSize) return Error{path_, offset, "the unit's size field is below 4"};
    // The unit is what its size field says: bytes after it are padding, bytes it lacks read 0,
    // as for a unit gathered from packs.
    frame.resize(unit_size, 0);
    return frame;
  } catch (const std::bad_alloc&) {
    return Error{path_, offset, "out of memory for the unit"};
  }
}

}  // namespace norvix
