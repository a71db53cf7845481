#pragma once
// The subtitle source over the VOB files of one title: the files as one stream, what the IFO
// says about them (languages, stream map, program chains with their palettes, titles), the
// index of subpicture units per substream and the title's timeline.
//
// Its parts by topic, all in this folder: dvd_title_source.cpp (units, chains and their
// palettes), ifo_reader.cpp (read_ifo, read_video_format), indexer.cpp (create_index),
// index_file.cpp (save_index, load_index), title_timeline.cpp (play_title).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/subpicture_source.h"
#include "source/common/unit_source.h"
#include "source/dvd/clock_unroller.h"
#include "source/dvd/program_chain.h"

namespace norvix {

// A cell of a title as a player plays it: its program chain cell, the navigation cell the
// index saw in its sectors (null: none, its units are left out), and where it starts on the
// title's timeline and how long it plays, in ticks.
struct PlayedCell {
  ProgramCell cell;
  const TimelineCell* seen = nullptr;
  int64_t start_ticks = 0;
  int64_t length_ticks = 0;
  size_t chain_cell = 0;  // its index in the chain's cells
};

class DvdTitleSource : public UnitSource {
 public:
  DvdTitleSource(int initial_substream, ProgressCallback progress) : UnitSource(initial_substream, progress) {}

  SubpictureSource* clone() const override;
  // The unit gathered from the packs of the selected substream from the entry's pack on.
  Result<std::vector<uint8_t>> read_unit(int n) override;
  // The palette of the program chain whose cells hold the unit's pack (an episode's, an
  // extra's); `palette` for an n without an entry, and without chains.
  const Palette& unit_palette(int n) const override;
  bool can_index() const override { return true; }

  // The program chain (an index into `programs`) whose cells hold the pack at stream
  // `position`: the first such chain, or chain 0 when none does; -1 without chains.
  int chain_of_position(int64_t position) const;
  // Makes the entries the timeline of the title set's title `set_title` (from 1), as a
  // player plays it: the cells of its program chain in the chain's order from the title's
  // first program, the first starting at 0, each after the playback time of the one before.
  // Units in no cell of the title are left out. Needs the cells of the navigation packs,
  // which the index holds; the error says what is missing.
  Status play_title(int set_title);
  // The cells of title `set_title` (from 1) as play_title walks them, each with the place it
  // takes on the title's timeline; the error as play_title's.
  Result<std::vector<PlayedCell>> title_cells(int set_title) const;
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

  // The IFO's languages, stream map and palette. An IFO that cannot be opened changes
  // nothing; one that is no title set IFO or ends before the fields read gives what it
  // holds, and the error names the file, the offset and what is missing.
  Status read_ifo(const std::string& ifo_path);
  // The video size and rate from the first video packet with a time stamp that starts a
  // sequence header; an error naming the first VOB when there is none (nothing changes then).
  Status read_video_format();
  // The IFO read last, empty before.
  const std::string& ifo_path() const { return ifo_path_; }

  // Scans every pack, fills the entry tables and writes the index file. The error says why
  // not: stopped, no stream in the IFO while the VOB files hold subpictures (nothing written
  // then), a VOB file that shrank, or the file could not be written.
  Status create_index(const std::string& index_path);
  // Threads that read the VOB files ahead of the indexer's scan: 0 reads them on the calling
  // thread; -1 lets the indexer choose by the title's size and the processors there are.
  int index_readers = -1;
  // Writes the index file; it takes the place of an old one only once complete, and never
  // that of a VobSub index.
  Status save_index(const std::string& path);
  // Reads the index file. One made from other files than the source's (another name, size
  // or count) does not load: "VTS_01_2.VOB changed since the index was made".
  Status load_index(const std::string& path);

  // The first program chain's palette, from the IFO: what units outside every chain's cells
  // are drawn in.
  Palette palette{};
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

 protected:
  DvdTitleSource(const DvdTitleSource&) = default;

 private:
  Status read_index_file(const std::string& path);
  Status scan_and_save_index(const std::string& index_path);
  // The error for stream bytes that could not be read from `stream_position` on, naming the file.
  Error missing_bytes_error(int64_t stream_position) const;
  // The first stream byte that a file no longer holds (it shrank or went since it was added),
  // -1 when every file is whole.
  int64_t first_missing_byte() const;

  std::string ifo_path_;
  int title_chain_ = -1;
};

}  // namespace norvix
