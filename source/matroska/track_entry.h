#pragma once
// One TrackEntry of a Matroska file: what kind of track it is and, for a DVD subtitle track
// (S_VOBSUB), what the source needs of it: its number, name, language and flags, the encodings
// of its frames, and the palette, size and starting settings of its CodecPrivate (the text of a
// VobSub index without its time stamps).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/subpicture_source.h"
#include "source/matroska/content_encoding.h"
#include "source/matroska/ebml_reader.h"
#include "source/matroska/matroska_ids.h"

namespace norvix {

// What the file says about one S_VOBSUB track.
struct MatroskaTrack {
  uint64_t number = 0;   // TrackNumber, as blocks name the track
  std::string name;      // Name, may be empty
  std::string language;  // LanguageBCP47 when given, else Language ("eng" by default)
  uint16_t code = 0;     // its two-letter code, 0 for none
  bool default_flag = true;
  bool forced_flag = false;
  bool has_codec_private = false;
  // The track's palette (from its CodecPrivate, or an IFO given for it), 0x00RRGGBB words.
  std::optional<std::array<uint32_t, SubpictureSource::kPaletteSize>> palette;
  // What its CodecPrivate asks the drawing to start with (org:, custom colors:, forced subs:).
  std::optional<DrawingSettings> settings;
  uint64_t default_duration_ns = 0;      // the time between laced frames, 0 when not given
  std::vector<FrameEncoding> encodings;  // in the order they were applied
};

namespace matroska {

// The largest CodecPrivate taken, before and after inflating (an .idx text without time stamps
// is a few kilobytes).
constexpr size_t kMaxCodecPrivateLength = size_t{1} << 20;

struct TrackEntry {
  uint64_t type = 0;  // TrackType
  std::string codec_id;
  // Number, flags and DefaultDuration for every kind; the rest only for S_VOBSUB.
  MatroskaTrack track;
  int32_t pixel_width = 0;  // a video track's picture, 0 when not given
  int32_t pixel_height = 0;
  int32_t subtitle_width = 0;  // the size: an S_VOBSUB track's CodecPrivate gives, 0 for none
  int32_t subtitle_height = 0;
  // Why an S_VOBSUB track's CodecPrivate gave nothing: the track is still read, without palette.
  std::optional<Error> codec_private_damage;

  bool is_vobsub() const { return codec_id == kCodecVobSub; }
};

// Reads the TrackEntry `entry`. An error names the byte of what cannot be read: a broken
// element, an encryption or compression the reader cannot undo, a CodecPrivate that inflates
// beyond kMaxCodecPrivateLength.
Result<TrackEntry> read_track_entry(ebml::Reader& reader, const ebml::ElementHeader& entry);

}  // namespace matroska
}  // namespace norvix
