#pragma once
// The navigation a DVD player follows: a title set's program chains (each with its palette,
// its programs and its cells, a cell being a run of VOB sectors with a playback time), the
// title set's table of titles (which chain each of its titles starts in) and the disc's title
// table in VIDEO_TS.IFO. Parsed from bounded views of the IFO bytes; every count is checked
// against the bytes that hold it.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "source/common/byte_view.h"
#include "source/common/ticks.h"

namespace norvix {

constexpr size_t kChainPaletteSize = 16;
constexpr size_t kChainSubpictureStreams = 32;
constexpr size_t kChainAudioStreams = 8;

// A word of a chain's audio stream control table: the stream is available (bit 15), and the
// physical stream (0..7) that carries it (bits 10..8), counted among the streams of its coding.
struct AudioControl {
  uint16_t word = 0;
  bool available() const { return (word & 0x8000u) != 0; }
  int physical() const { return (word >> 8) & 0x07; }
};

// The display a subpicture stream's substream is chosen for, in the order of the bytes of a
// stream control word.
enum class SubpictureDisplay { k4By3 = 0, kWidescreen = 1, kLetterbox = 2, kPanScan = 3 };
constexpr size_t kSubpictureDisplays = 4;

// A word of a chain's subpicture stream control table: the stream is available (bit 31), and
// the substream (0..31) it shows for each display, one byte each from the top.
struct SubpictureControl {
  uint32_t word = 0;
  bool available() const { return (word & 0x80000000u) != 0; }
  int substream(SubpictureDisplay display) const {
    return static_cast<int>((word >> (24 - 8 * static_cast<unsigned>(display))) & 0x1Fu);
  }
};

struct ProgramCell {
  // VOB sectors of the title set's VOB files (sector 0 is the first of VTS_xx_1.VOB), both
  // inclusive.
  uint32_t first_sector = 0;
  uint32_t last_sector = 0;
  int64_t playback_ticks = 0;  // 90 kHz ticks, from the cell's BCD playback time (playback_time_ticks)
  uint16_t vob_id = 0;
  uint8_t cell_id = 0;
};

struct ProgramChain {
  // 0x00RRGGBB, converted from the chain's Y, Cr, Cb entries.
  std::array<uint32_t, kChainPaletteSize> palette{};
  std::array<uint8_t, 3 * kChainPaletteSize> palette_ycrcb{};  // Y, Cr, Cb per entry, as stored
  int64_t playback_ticks = 0;
  // Per audio stream of the title set: the physical stream that carries it.
  std::array<AudioControl, kChainAudioStreams> audio_control{};
  // Per subpicture stream of the title set: which substream it shows on each display.
  std::array<SubpictureControl, kChainSubpictureStreams> subpicture_control{};
  std::vector<ProgramCell> cells;      // in playback order
  std::vector<uint8_t> program_cells;  // per program, its entry cell (1-based)

  bool holds_sector(uint32_t sector) const {
    for (const ProgramCell& cell : cells) {
      if (sector >= cell.first_sector && sector <= cell.last_sector) return true;
    }
    return false;
  }
};

// One title of a title set: the chain it starts in (0-based) and that chain's program.
struct TitleStart {
  int chain = 0;
  int program = 0;
};

// A title of the disc in the title set at hand: its number on the disc and within the set.
struct SetTitle {
  int disc_title = 0;
  int set_title = 0;
};

// One title of the disc: its title set (1-based) and its number within that set (1-based).
struct DiscTitle {
  int title_set = 0;
  int set_title = 0;
  int chapters = 0;
};

// A BCD playback time (hours, minutes, seconds, frames with the rate in the top two bits) in
// 90 kHz ticks: a count of frames at the rate the flag names, ((h * 60 + m) * 60 + s) * 30 + f
// frames of 3003 ticks for the 30 flag (NTSC), * 25 + f of 3600 for the 25 flag; whole seconds
// without a rate. Digits above 9 count as they stand.
int64_t playback_time_ticks(ByteView bcd_time);

// The program chains of the table at `table_offset` in a title set IFO `ifo`.
Result<std::vector<ProgramChain>> parse_program_chains(ByteView ifo, size_t table_offset);
// The title set's part-of-title table at `table_offset`: where each of its titles starts.
Result<std::vector<TitleStart>> parse_title_starts(ByteView ifo, size_t table_offset, size_t chain_count);
// The same table read title by title: its count (checked against the bytes that hold the
// offsets), and title `index` (0-based, below the count) alone, so that one title starting in
// no chain leaves the others readable.
Result<size_t> title_start_count(ByteView ifo, size_t table_offset);
Result<TitleStart> parse_title_start(ByteView ifo, size_t table_offset, size_t index, size_t chain_count);
// The disc's title table from VIDEO_TS.IFO.
Result<std::vector<DiscTitle>> parse_disc_titles(ByteView video_manager);

}  // namespace norvix
