#pragma once
// The subtitle source: the VOB files of one title as a stream, what the IFO says about them,
// the index of subpicture units per substream, and the picture of the unit decoded last.

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/result.h"
#include "source/common/ticks.h"
#include "source/dvd/clock_unroller.h"
#include "source/dvd/multi_file_stream.h"
#include "source/dvd/program_chain.h"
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

// The drawing settings a source file asks to start with (a VobSub index's org:, custom
// colors: and forced subs:). They are applied when the source is chosen; the user may change
// them all afterwards.
struct InitialSettings {
  int32_t offset_x = 0;  // video pixels
  int32_t offset_y = 0;
  bool forced_only = false;
  bool use_custom_colors = false;
  std::array<uint32_t, 4> custom_colors{};  // 0x00RRGGBB for pixel values 0..3
  int32_t transparent_color = 0;            // the pixel value shown transparent with them
};

class SubpictureSource : public MultiFileStream {
 public:
  static constexpr int kSubstreamCount = 32;
  // A substream number from anywhere (a list selection, a setting) is taken modulo the count.
  static constexpr int kSubstreamMask = kSubstreamCount - 1;
  static constexpr int kPaletteSize = 16;

  SubpictureSource(int initial_substream, ProgressCallback progress);

  // An independent copy: the same files, tables and settings, its own file handle and decoder
  // state, so that the two can be used on two threads at once. nullptr when memory runs out.
  virtual SubpictureSource* clone() const;

  // Makes `image` the picture of entry n of the selected substream. When it cannot, `image` is
  // as it was and the error says why: every source keeps this contract.
  virtual Status decode(int n);
  // The bytes of entry n's subpicture unit in the selected substream, from its 16-bit size field
  // on, exactly as the disc carries them: what decode parses and what the VobSub and Matroska
  // exports write. A VOB source gathers them from its packs; other kinds read or rebuild them.
  virtual Result<std::vector<uint8_t>> read_unit(int n);
  // Whether create_index can build this source's entries (a source over VOB files can).
  virtual bool can_index() const { return true; }
  // How reading the source's own file ended: success, or where it stopped and why, what came
  // before being kept. A source over VOB files has no such file.
  virtual Status load_status() const { return success(); }
  // What the source's own file asks the drawing to start with; nothing for a VOB title, whose
  // drawing starts as the user left it.
  virtual std::optional<InitialSettings> initial_settings() const { return std::nullopt; }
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

  // The program chain (an index into `programs`) whose cells hold the pack at stream
  // `position`: the first such chain, or chain 0 when none does; -1 without chains.
  int chain_of_position(int64_t position) const;
  // Makes the entries the timeline of the title set's title `set_title` (from 1), as a
  // player plays it: the cells of its program chain in the chain's order from the title's
  // first program, the first starting at 0, each after the playback time of the one before.
  // Units in no cell of the title are left out. Needs the cells of the navigation packs,
  // which the index holds; the error says what is missing.
  Status play_title(int set_title);
  // The program chain of the title played, -1 for the VOB sequence's own order.
  int title_chain() const { return title_chain_; }
  // How many program chains hold subtitle units in their cells: with more than one, the
  // title played matters.
  int chains_with_units() const;
  // The disc's titles of this title set (from VIDEO_TS.IFO beside the VOB files), and the one
  // played (its number on the disc; 0 for the VOB order).
  std::vector<SetTitle> set_titles;
  int played_title = 0;

  // The playback time of the cell (VOB id, cell id) in the first program chain that plays
  // it; 0 when no chain does.
  int64_t cell_playback_ticks(uint16_t vob_id, uint8_t cell_id) const;

  int selected_substream() const { return selected_substream_; }
  // Every change of substream discards the decoded picture, which belongs to the old one.
  void select_substream(int substream);

  // The IFO's languages, stream map and palette. An IFO that cannot be opened changes
  // nothing; one that is no title set IFO or ends before the fields read gives what it
  // holds, and the error names the file, the offset and what is missing.
  Status read_ifo(const std::string& ifo_path);
  // The video size and rate from the first video packet with a time stamp that starts a
  // sequence header; an error naming the first VOB when there is none (nothing changes then).
  Status read_video_format();
  // The IFO read last, empty before.
  const std::string& ifo_path() const { return ifo_path_; }

  // The physical substream (0..31) that language k shows: from the first program chain's
  // subpicture stream control table (its widescreen variant on 16:9 video, else its 4:3
  // one); substream k when the IFO has no table, and for a container.
  int substream_of_language(int k) const;
  // The first language that shows substream `substream`, or -1 for none.
  int language_of_substream(int substream) const;
  // language_of_substream(selected_substream()).
  int selected_language() const { return language_of_substream(selected_substream_); }
  // Scans every pack, fills the entry tables and writes the index file. The error says why
  // not: stopped, no stream in the IFO while the VOB files hold subpictures (nothing written
  // then), a VOB file that shrank, or the file could not be written.
  Status create_index(const std::string& index_path);
  // Writes the index file; it takes the place of an old one only once complete, and never
  // that of a VobSub index.
  Status save_index(const std::string& path);
  // Reads the index file. One made from other files than the source's (another name, size
  // or count) does not load: "VTS_01_2.VOB changed since the index was made".
  Status load_index(const std::string& path);

  std::vector<uint16_t> language_codes;  // language k; first letter in the high byte
  // Language k shows substream 0x20 + language_substreams[k]; empty (or shorter than the
  // codes) where language k is substream 0x20 + k.
  std::vector<uint8_t> language_substreams;
  float frame_rate = 0.0f;
  int32_t video_width = 0;
  int32_t video_height = 0;
  std::array<std::vector<SubpictureEntry>, kSubstreamCount> entries;
  ProgressCallback progress = nullptr;
  // 0x00RRGGBB words (the bytes blue, green, red, 0 in memory): the palette of the picture
  // decoded last (the first program chain's before any decode). A VOB source switches it, as
  // it decodes, to the palette of the chain whose cells hold the unit's pack.
  std::array<uint32_t, kPaletteSize> palette{};
  // The title set's program chains, in the order of its table; empty without an IFO.
  std::vector<ProgramChain> programs;
  // Where each title of the set starts (its chain and program).
  std::vector<TitleStart> title_starts;
  // The title set's VOB sector of the stream's first block (from the navigation packs; 0 when
  // the stream starts with VTS_xx_1.VOB).
  int64_t sector_base = 0;
  // The cells as the navigation packs showed them to the indexer, with their place on the
  // timeline; empty for streams without navigation packs and for old index files.
  std::vector<TimelineCell> navigation_cells;
  // The end of the timeline (of its last frame) in ticks, -1 when unknown: how long the last
  // unit of a substream without a stop stays.
  int64_t title_end_ticks = -1;
  SubpictureImage image;
  // What a unit leaves for the next one: colours, contrasts, area, field offsets, duration.
  UnitDecoderState decoder_state;

 protected:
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

 private:
  Status read_index_file(const std::string& path);
  Status scan_and_save_index(const std::string& index_path);
  // The error for stream bytes that could not be read from `stream_position` on, naming the file.
  Error missing_bytes_error(int64_t stream_position) const;

  std::string ifo_path_;
  int title_chain_ = -1;

  uint8_t selected_substream_ = 0;
};

}  // namespace norvix
