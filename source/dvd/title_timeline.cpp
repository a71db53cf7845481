// A title's timeline: the units of its program chain's cells, in the chain's order, as a
// player plays the title, whatever order the cells have in the VOB files.
#include <algorithm>
#include <string>
#include <vector>

#include "source/common/program_stream.h"
#include "source/dvd/dvd_title_source.h"

namespace norvix {
namespace {
namespace ps = program_stream;

// The navigation cell that starts inside `cell`'s sectors, or null.
const TimelineCell* navigation_cell_of(const std::vector<TimelineCell>& cells, const ProgramCell& cell) {
  for (const TimelineCell& seen : cells) {
    if (seen.first_sector >= cell.first_sector && seen.first_sector <= cell.last_sector) return &seen;
  }
  return nullptr;
}
}  // namespace

Result<std::vector<PlayedCell>> DvdTitleSource::title_cells(int set_title) const {
  if (set_title < 1 || static_cast<size_t>(set_title) > title_starts.size()) {
    return make_error("the title set has no title " + std::to_string(set_title) + " (it has " +
                      std::to_string(title_starts.size()) + ")");
  }
  const TitleStart& start = title_starts[static_cast<size_t>(set_title) - 1];
  const ProgramChain& chain = programs[static_cast<size_t>(start.chain)];
  if (navigation_cells.empty()) {
    return make_error(
        "the index knows no cells of the title (it was made by an older version, or the VOB files "
        "carry no navigation packs); index the title again");
  }
  // The title starts at the entry cell of its program (1-based, checked when the IFO was read).
  const size_t first_cell = static_cast<size_t>(start.program) < chain.program_cells.size()
                                ? chain.program_cells[static_cast<size_t>(start.program)] - 1u
                                : 0u;
  std::vector<PlayedCell> played;
  int64_t title_ticks = 0;
  for (size_t c = first_cell; c < chain.cells.size(); ++c) {
    const ProgramCell& cell = chain.cells[c];
    const TimelineCell* seen = navigation_cell_of(navigation_cells, cell);
    // The next cell plays after this one's playback time, as a player counts the title.
    const int64_t length =
        cell.playback_ticks > 0 || seen == nullptr ? cell.playback_ticks : seen->end_ticks - seen->start_ticks;
    played.push_back(PlayedCell{cell, seen, title_ticks, length, c});
    title_ticks += length;
  }
  return played;
}

Status DvdTitleSource::play_title(int set_title) {
  Result<std::vector<PlayedCell>> cells = title_cells(set_title);
  if (!cells) return cells.error();
  std::array<std::vector<SubpictureEntry>, kSubstreamCount> tables;
  int64_t title_ticks = 0;
  for (const PlayedCell& played : *cells) {
    const ProgramCell& cell = played.cell;
    if (played.seen != nullptr) {
      for (size_t k = 0; k < kSubstreamCount; ++k) {
        for (const SubpictureEntry& entry : entries[k]) {
          const int64_t sector = sector_base + entry.position / ps::kPackSize;
          if (sector < cell.first_sector || sector > cell.last_sector) continue;
          const int64_t ticks = played.start_ticks + entry.start_ticks() - played.seen->start_ticks;
          tables[k].push_back(SubpictureEntry{entry.position, floor_ms(ticks), ticks_past_ms(ticks)});
        }
      }
    }
    title_ticks = played.start_ticks + played.length_ticks;
  }
  for (std::vector<SubpictureEntry>& table : tables) {
    std::stable_sort(table.begin(), table.end(), [](const SubpictureEntry& a, const SubpictureEntry& b) {
      return a.start_ticks() < b.start_ticks();
    });
  }
  entries = std::move(tables);
  title_end_ticks = title_ticks;
  title_chain_ = title_starts[static_cast<size_t>(set_title) - 1].chain;
  image.decoded_entry = -1;
  return success();
}

}  // namespace norvix
