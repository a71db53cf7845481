#pragma once
// What every subtitle source serves, whatever its files: the entries of each substream, the
// picture of an entry decoded, the colours a unit is drawn in, its languages, the drawing
// settings its file asks for, and how loading it ended.

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/result.h"
#include "source/common/drawing_settings.h"
#include "source/common/ticks.h"
#include "source/common/multi_file_stream.h"
#include "source/common/unit_decoder.h"

namespace norvix {

// Progress of indexing and export: text, fraction done (0..1), finished (the last report).
// Returns true to go on, false to stop.
using ProgressCallback = bool (*)(const char* text, float fraction, bool finished);

struct SubpictureEntry {
  int64_t position = 0;  // byte position of the unit's first pack in the stream
  int64_t start_ms = 0;  // presentation time, whole milliseconds
  // The ticks of the start past start_ms (0..89): sources that know their time stamps to the
  // tick keep the rest here; others leave it 0.
  uint8_t start_ticks_past_ms = 0;

  int64_t start_ticks() const { return start_ms * kTicksPerMs + start_ticks_past_ms; }
};

// A plain value: nothing derives from it, so no destructor of its own keeps it from moving (a
// decoded picture takes the place of the old one by a move, which allocates nothing).
class SubpictureImage {
 public:
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
  // Per pixel value 0..3: contrast in the high nibble (0 = transparent), palette index in the low.
  std::array<uint8_t, 4> colors{};
  // width() x height() bytes, rows from the top, values 0..3.
  std::vector<uint8_t> pixels;
  // The picture is on screen from start_delay_ms to duration_ms after its entry's start
  // (duration_ms exclusive; kShownToTheEnd when nothing ends it).
  int32_t start_delay_ms = 0;
  int32_t duration_ms = 0;
  // The ticks of each past its whole milliseconds (0..89), where the source knows them.
  uint8_t start_delay_ticks_past_ms = 0;
  uint8_t duration_ticks_past_ms = 0;
  // Shown even when subtitles are off: the unit starts with the forced-start command.
  bool forced = false;
  // Nothing stops the unit and no unit follows it: its duration runs to the title's end.
  bool lasts_to_title_end = false;
  int32_t decoded_entry = -1;

  bool shown_at(int64_t ms_after_start) const {
    return ms_after_start >= start_delay_ms && ms_after_start < duration_ms;
  }
  // The same to the tick: a picture due 0.6 ms after a frame is not on that frame.
  bool shown_at_ticks(int64_t ticks_after_start) const {
    if (ticks_after_start < int64_t{start_delay_ms} * kTicksPerMs + start_delay_ticks_past_ms) return false;
    return duration_ms == kShownToTheEnd ||
           ticks_after_start < int64_t{duration_ms} * kTicksPerMs + duration_ticks_past_ms;
  }
  // Sets the stop to `ticks` after the entry's start, in milliseconds and the ticks past them.
  void set_duration_ticks(int64_t ticks);
};

static_assert(std::is_nothrow_move_assignable_v<SubpictureImage> &&
                  std::is_nothrow_move_constructible_v<SubpictureImage>,
              "a picture moves into its place without allocating: the frame callback may not fail on it");

class SubpictureSource {
 public:
  static constexpr int kSubstreamCount = 32;
  // A substream number from anywhere (a list selection, a setting) is taken modulo the count.
  static constexpr int kSubstreamMask = kSubstreamCount - 1;
  static constexpr int kPaletteSize = 16;
  // 0x00RRGGBB words (the bytes blue, green, red, 0 in memory).
  using Palette = std::array<uint32_t, kPaletteSize>;

  virtual ~SubpictureSource() = default;
  SubpictureSource& operator=(const SubpictureSource&) = delete;

  // An independent copy: the same files, tables and settings, its own file handle and decoder
  // state, so that the two can be used on two threads at once. nullptr when memory runs out.
  virtual SubpictureSource* clone() const = 0;

  // Makes `image` the picture of entry n of the selected substream. When it cannot, `image` is
  // as it was and the error says why: every source keeps this contract.
  virtual Status decode(int n) = 0;
  // The bytes of entry n's subpicture unit in the selected substream, from its 16-bit size field
  // on, exactly as the disc carries them: what decode parses and what the VobSub and Matroska
  // exports write. A VOB source gathers them from its packs; other kinds read or rebuild them.
  virtual Result<std::vector<uint8_t>> read_unit(int n) = 0;
  // The colours entry n of the selected substream is drawn in; for an n without an entry (-1
  // before any decode), the colours the source starts with. Asking changes nothing.
  virtual const Palette& unit_palette(int n) const = 0;
  // The colours of the picture decoded last: unit_palette(image.decoded_entry).
  const Palette& picture_palette() const { return unit_palette(image.decoded_entry); }
  // The files the source reads, in stream order.
  virtual const std::vector<FileEntry>& files() const = 0;

  // Whether its entries can be built by indexing its files (a VOB title's can).
  virtual bool can_index() const { return false; }
  // How reading the source's own files ended: success, or the first damage that reading
  // stopped at or passed over (the file, the offset and what), what came before it being kept.
  // Every kind fills it the same way; a VOB title's IFO and index are the opener's to judge.
  const Status& load_status() const { return load_status_; }
  // What the source's own file asks the drawing to start with (see started_as_asked); nothing
  // for a VOB title, whose drawing starts as the user left it.
  virtual std::optional<DrawingSettings> initial_settings() const { return std::nullopt; }
  // The language the source's file selects first (a VobSub index's langidx:); 0 otherwise.
  virtual int default_language() const { return 0; }

  // The entry of the selected substream that starts at or before `time_ms`, or -1; `start_ms`
  // receives that entry's start exactly when the result is not -1.
  int find_entry(int32_t time_ms, int64_t* start_ms) const;
  // The same to the tick: the entry whose start is at or before `ticks`, or -1; `elapsed`
  // receives the ticks from that start to `ticks`. Milliseconds compare as find_entry does.
  int find_entry_at_ticks(int64_t ticks, int64_t* elapsed) const;
  // The display name of language k; false (and an empty name) when unknown.
  bool language_name(int k, std::string* name) const;
  // The same name as a static text, "" when unknown; allocates nothing.
  const char* language_text(int k) const;

  int selected_substream() const { return selected_substream_; }
  // Every change of substream discards the decoded picture, which belongs to the old one.
  void select_substream(int substream);

  // The physical substream (0..31) that language k shows: from the first program chain's
  // subpicture stream control table (its widescreen variant on 16:9 video, else its 4:3
  // one); substream k when the IFO has no table, and for a container.
  int substream_of_language(int k) const;
  // The first language that shows substream `substream`, or -1 for none.
  int language_of_substream(int substream) const;
  // language_of_substream(selected_substream()).
  int selected_language() const { return language_of_substream(selected_substream_); }

  std::vector<uint16_t> language_codes;  // language k; first letter in the high byte
  // Language k shows substream 0x20 + language_substreams[k]; empty (or shorter than the
  // codes) where language k is substream 0x20 + k.
  std::vector<uint8_t> language_substreams;
  float frame_rate = 0.0f;
  int32_t video_width = 0;
  int32_t video_height = 0;
  std::array<std::vector<SubpictureEntry>, kSubstreamCount> entries;
  ProgressCallback progress = nullptr;
  SubpictureImage image;

 protected:
  SubpictureSource(int initial_substream, ProgressCallback progress);
  SubpictureSource(const SubpictureSource&) = default;

  // The source `make` copies, or nullptr when memory runs out while it copies the tables.
  template <typename Make>
  static SubpictureSource* copy_or_null(Make make) {
    try {
      return make();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  const std::vector<SubpictureEntry>& selected_entries() const { return entries[selected_substream_]; }
  // What decode says for an entry the selected substream does not have.
  Error missing_entry(int n) const;
  // Keeps the first damage met while loading; later damage does not replace it.
  void note_load_damage(const Error& damage) {
    if (load_status_.ok()) load_status_ = damage;
  }

  Status load_status_ = success();

 private:
  uint8_t selected_substream_ = 0;
};

}  // namespace norvix
