/*
 * Settles which title of a DVD title set is played and turns the cells of that title into byte
 * ranges of its VOB files. play_set_title comes first: it picks the set title and plays it if no
 * chain is active yet, and the number it returns, when not 0, is what plan_title_cells expects.
 * The planned ranges keep the order in which the title plays its cells, which need not be their
 * order in the files.
 */
#include "cli/title_plan.h"

#include <algorithm>
#include <string>

#include "source/common/program_stream.h"

namespace norvix::cli {

Result<int> play_set_title(LoadedSource& loaded, bool whole_files) {
  DvdTitleSource& title = *loaded.title_source();
  if (whole_files && title.set_titles.empty()) return 0;
  if (title.title_starts.empty() || title.programs.empty()) {
    if (whole_files) return 0;
    return Error{loaded.ifo_path.empty() ? loaded.source_path : loaded.ifo_path, -1,
                 "the IFO lists no titles: a title needs its program chain"};
  }
  // A title the source has already played takes precedence over the number asked for.
  const int disc_title = title.played_title > 0 ? title.played_title : loaded.title;
  int set_title = 0;
  for (const SetTitle& listed : title.set_titles) {
    if (listed.disc_title == disc_title) set_title = listed.set_title;
  }
  // 0 means that the disc's list did not match: the first title listed for this set is used, or 1
  // when the list is empty.
  if (set_title == 0) set_title = title.set_titles.empty() ? 1 : title.set_titles.front().set_title;
  // A chain already active is left alone; play_title is called only when there is none.
  if (title.title_chain() < 0) {
    if (Status played = title.play_title(set_title); !played.ok()) {
      if (whole_files) return 0;
      return Error{loaded.index_path, -1, "title " + std::to_string(disc_title) + ": " + played.error().what};
    }
  }
  return set_title;
}

Result<std::vector<PlannedCell>> plan_title_cells(const DvdTitleSource& title, int set_title) {
  Result<std::vector<PlayedCell>> cells = title.title_cells(set_title);
  if (!cells) return cells.error();
  const int64_t size = title.total_size();
  // Set titles count from 1 and the vector from 0. The lookup comes after title_cells has returned
  // its cells for this number.
  const TitleStart& start = title.title_starts[static_cast<size_t>(set_title) - 1];
  const ProgramChain& chain = title.programs[static_cast<size_t>(start.chain)];
  std::vector<PlannedCell> planned;
  for (const PlayedCell& played : *cells) {
    PlannedCell cell;
    // Sectors become offsets from the first VOB file. The last sector is inclusive, hence the + 1:
    // with a base of 100, sectors 110 to 119 cover packs 10 up to, not including, 20. The 64-bit
    // cast keeps large offsets from overflowing.
    cell.first = (static_cast<int64_t>(played.cell.first_sector) - title.sector_base) * program_stream::kPackSize;
    cell.end = std::min(
        size, (static_cast<int64_t>(played.cell.last_sector) + 1 - title.sector_base) * program_stream::kPackSize);
    if (cell.first < 0 || cell.first >= cell.end) continue;  // a cell the files do not hold
    cell.start_ticks = played.start_ticks;
    // The chain's table numbers cells from 1 while chain_cell counts from 0, so chain cell 4
    // matches an entry of 5. The search begins at the title's own first program, so earlier
    // programs of a shared chain mark no chapters.
    for (size_t p = static_cast<size_t>(start.program); p < chain.program_cells.size(); ++p) {
      if (chain.program_cells[p] == played.chain_cell + 1) cell.starts_chapter = true;
    }
    planned.push_back(cell);
  }
  if (planned.empty()) return Error{title.ifo_path(), -1, "none of the title's cells lies in its VOB files"};
  return planned;
}

}  // namespace norvix::cli
