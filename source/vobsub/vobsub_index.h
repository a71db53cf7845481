#pragma once
// The text index of a VobSub pair (NAME.idx beside NAME.sub): frame size, palette, the
// presentation hints of other players, and per stream its language and the time stamp and
// file position of every unit. Lines end in CRLF, LF or CR, '#' starts a comment, keys are read
// without regard to case or spaces. The same text is the CodecPrivate of a Matroska S_VOBSUB
// track (without its time stamps).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/byte_view.h"
#include "source/common/ticks.h"

namespace norvix {

// The first line every VobSub index starts with; Norvix's own binary index never does.
constexpr char kVobSubSignature[] = "# VobSub index file";
// VobSub streams are the subpicture substreams 0x20 + index.
constexpr int kVobSubStreamCount = 32;
constexpr int kVobSubPaletteSize = 16;
// Subpicture coordinates have 12 bits: no picture of a larger frame can be addressed.
constexpr int32_t kVobSubMaxFrameSide = 4095;
// A VobSub index is a line per unit: a long film in 32 languages takes a few MiB, a million
// units some 45 MiB. A larger file is no index and is refused before it is read; the writer
// stops before its index would outgrow it, so that what it writes reads again.
constexpr int64_t kMaxVobSubIndexBytes = int64_t{64} * 1024 * 1024;

struct VobSubUnitStamp {
  int64_t time_ms = 0;   // as its line gives it
  int64_t delay_ms = 0;  // the sum of the stream's delay lines before it
  int64_t filepos = 0;   // byte offset in the .sub of the pack where the unit begins
  int32_t line = 0;      // its line in the index, for messages

  int64_t start_ms() const { return time_ms + delay_ms; }
};

struct VobSubStream {
  std::string language;                // as written: "en", "--", "und"
  uint16_t language_code = 0;          // two letters, the first in the high byte; 0 for none
  int index = 0;                       // substream 0x20 + index
  int32_t line = 0;                    // its id line
  std::vector<VobSubUnitStamp> units;  // in the order of their lines
};

struct VobSubIndex {
  bool has_size = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t origin_x = 0;  // org: shift of every picture
  int32_t origin_y = 0;
  // Hints of other players, kept as written (trimmed); Norvix has no setting for them.
  std::string scale;
  std::string alpha;
  std::string smooth;
  std::string fade_in_out;
  std::string align;
  int64_t time_offset_ms = 0;  // added to every time stamp
  bool forced_only = false;    // forced subs: ON
  bool has_palette = false;
  std::array<uint32_t, kVobSubPaletteSize> palette{};  // 0x00RRGGBB
  bool custom_colors = false;
  std::array<bool, 4> transparent{};  // tridx: pixel values 0..3 shown transparent
  std::array<uint32_t, 4> colors{};   // 0x00RRGGBB for pixel values 0..3
  int default_substream = 0;          // langidx: the substream selected first
  std::vector<VobSubStream> streams;  // in the order of their id lines
};

// True when the bytes start as a VobSub index does (its first line), a UTF-8 byte order mark
// allowed before it.
bool is_vobsub_index(ByteView head);

// Reads the whole text. An error says the line and what cannot be read, e.g. "line 12: time
// stamp '00:0x:01:000' cannot be read" (the caller names the file). Times, delays and sums of
// them beyond the timeline's span (kMaxTimelineMs either side of 0) are refused. Keys it does not know, and
// lines without any "key:", are passed over: other writers add their own. A line with a control
// byte (a NUL) in its text, or one whose first part is no key while a later one is ("timestamp
// 00:00:01:000, filepos: 800"), is refused: it is damage that would lose a unit unseen.
Result<VobSubIndex> parse_vobsub_index(ByteView text);

}  // namespace norvix
