#pragma once
// What the commands that copy or encode a DVD title read of it: the set title its entries are
// played on, and the cells that title plays, as bytes of its VOB files in the chain's order.

#include <cstdint>
#include <vector>

#include "cli/source_loader.h"
#include "platform/result.h"
#include "source/dvd/dvd_title_source.h"

namespace norvix::cli {

// The set title whose timeline the source's entries are on, played now when they are still in
// the VOB files' order: the disc's title asked for, else the set's first. When `whole_files`
// is allowed (no title was asked for), 0 where the disc lists none of the set's titles (VOB
// files with an IFO from elsewhere) or the title cannot be played: the files are then read
// whole, in their order.
Result<int> play_set_title(LoadedSource& loaded, bool whole_files);

struct PlannedCell {
  int64_t first = 0;            // the cell's first byte in the title's files
  int64_t end = 0;              // one past its last
  int64_t start_ticks = 0;      // where it starts on the title's timeline
  bool starts_chapter = false;  // a program begins with it
};

// The cells set title `set_title` plays that its files hold; an error when they hold none.
Result<std::vector<PlannedCell>> plan_title_cells(const DvdTitleSource& title, int set_title);

}  // namespace norvix::cli
