#pragma once
// The disc's titles as a player's title menu offers them: VIDEO_TS.IFO's title table, each
// title looked up in its title set's IFO (the chain it starts in, that chain's cells, the
// streams the chain makes available). A title whose title set or chain is missing or damaged
// is still listed, with what is wrong, and is never picked.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/common/byte_view.h"
#include "source/dvd/source_paths.h"

namespace norvix {

struct TitleListing {
  int number = 0;     // on the disc, from 1
  int title_set = 0;  // as the title table names it (1..99 when sound)
  int set_title = 0;  // its number within the title set
  int chapters = 0;   // as the title table counts them
  // The playback times of the cells a player plays for the title: its chain's cells from the
  // entry cell of its first program to the chain's end (the cells its timeline is made of).
  int64_t duration_ticks = 0;
  int cells = 0;
  // The language codes (first letter in the high byte, 0: none given) of the title set's
  // streams that the title's chain makes available, in stream order.
  std::vector<uint16_t> audio_languages;
  std::vector<uint16_t> subtitle_languages;
  // Empty for a title that can be played; otherwise what is wrong with it.
  std::string problem;

  bool playable() const { return problem.empty(); }
};

// The bytes of title set N's IFO, or why there are none.
using TitleSetBytes = std::function<Result<std::vector<uint8_t>>(int title_set)>;

// The titles of the disc whose VIDEO_TS.IFO is `video_manager`. The error is for a video
// manager IFO whose title table cannot be read; each title set is read once.
Result<std::vector<TitleListing>> list_disc_titles(ByteView video_manager, const TitleSetBytes& title_set_bytes);
// The same from the VIDEO_TS.IFO at `video_manager_ifo`, the title set IFOs (VTS_NN_0.IFO)
// found beside it by `find`.
Result<std::vector<TitleListing>> list_disc_titles(const std::string& video_manager_ifo, const FileFinder& find);

// The main feature: the playable title of the greatest duration; of titles of equal duration,
// the lowest-numbered. 0 when no title can be played.
int longest_title(const std::vector<TitleListing>& titles);

}  // namespace norvix
