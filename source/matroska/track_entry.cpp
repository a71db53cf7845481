#include "source/matroska/track_entry.h"

#include <algorithm>

#include "source/common/iso639.h"
#include "source/matroska/matroska_ids.h"
#include "source/vobsub/vobsub_index.h"
#include "source/vobsub/vobsub_settings.h"

namespace norvix::matroska {
namespace {

namespace mk = matroska;
using ebml::ElementHeader;

constexpr size_t kMaxCodecIdLength = 64;
constexpr size_t kMaxLanguageLength = 64;
constexpr size_t kMaxNameLength = 4096;
constexpr size_t kMaxStrippedLength = 4096;
// More encodings than compression and stripping never occur; more is a damaged file.
constexpr size_t kMaxEncodings = 4;
// A picture side beyond this is no video of a subtitled file: the size is then unknown.
constexpr uint64_t kMaxPixelSide = 4095;

class EntryReader {
 public:
  EntryReader(ebml::Reader& reader, const ElementHeader& entry) : reader_(reader), entry_(entry) {}

  Result<TrackEntry> read() {
    TrackEntry out;
    MatroskaTrack& track = out.track;
    std::string& codec_id = out.codec_id;
    std::string language = "eng";  // the element's default
    std::string language_bcp47;
    std::vector<uint8_t> codec_private;
    std::vector<FrameEncoding> private_encodings;
    uint64_t& type = out.type;
    bool enabled = true;
    for (int64_t pos = entry_.data_offset; pos < entry_.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, entry_.end());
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
          NORVIX_TRY(read_video(*e, &out.pixel_width, &out.pixel_height));
          break;
        case mk::kContentEncodings:
          NORVIX_TRY(read_encodings(*e, &track, &private_encodings));
          break;
        default:
          break;
      }
    }
    if (codec_id != mk::kCodecVobSub) return out;
    (void)enabled;  // a disabled track is still the user's to choose
    track.language = language_bcp47.empty() ? language : language_bcp47;
    track.code = language_bcp47.empty() ? code_from_iso639_2(language) : code_from_language_tag(language_bcp47);
    if (!codec_private.empty() && !private_encodings.empty()) {
      Result<std::vector<uint8_t>> plain =
          undo_encodings(std::move(codec_private), private_encodings, kMaxCodecPrivateLength, entry_.offset);
      if (!plain) return plain.in_file(reader_.path()).error();
      codec_private = std::move(*plain);
    }
    if (!codec_private.empty()) {
      // The text of a VobSub index without its time stamps. Its time offset is not applied:
      // players go by the blocks' times, and so does Norvix.
      Result<VobSubIndex> idx = parse_vobsub_index(ByteView(codec_private.data(), codec_private.size()));
      if (!idx) {
        out.codec_private_damage =
            reader_.error_at(entry_.offset, "the CodecPrivate of track " + std::to_string(track.number) +
                                                " cannot be read (" + idx.error().what + ")");
      } else {
        if (idx->has_palette) track.palette = idx->palette;
        track.settings = initial_settings_of(*idx);
        if (idx->has_size) {
          out.subtitle_width = idx->width;
          out.subtitle_height = idx->height;
        }
      }
    }
    return out;
  }

  // The Video element's PixelWidth and PixelHeight.
  Status read_video(const ElementHeader& video, int32_t* width, int32_t* height) {
    for (int64_t pos = video.data_offset; pos < video.end();) {
      Result<ElementHeader> e = reader_.read_header(pos, video.end());
      if (!e) return e.error();
      if (e->id == mk::kPixelWidth || e->id == mk::kPixelHeight) {
        Result<uint64_t> v = reader_.read_unsigned(*e);
        if (!v) return v.error();
        const int32_t side = *v <= kMaxPixelSide ? static_cast<int32_t>(*v) : 0;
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

 private:
  ebml::Reader& reader_;
  const ElementHeader& entry_;
};

}  // namespace

Result<TrackEntry> read_track_entry(ebml::Reader& reader, const ElementHeader& entry) {
  return EntryReader(reader, entry).read();
}

}  // namespace norvix::matroska
