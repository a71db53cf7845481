#pragma once
// What an export takes from a source before it writes anything: the streams, and for each
// unit whether it can be exported, when it starts, how long it is shown and whether it is
// forced. The VobSub and Matroska writers share it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "source/common/subpicture_source.h"

namespace norvix::mux {

// One unit to export: entry `entry` of its substream.
struct PlannedUnit {
  int entry = 0;
  // The entry's start: the unit's own start delay stays in the unit. A start between two
  // milliseconds is the next one, the first a frame time in whole milliseconds shows it at.
  int64_t start_ms = 0;
  int32_t duration_ms = 0;  // from the start to the end of the display; kShownToTheEnd
  bool forced = false;
};

// One exported stream.
struct PlannedTrack {
  int substream = 0;  // 0..31, the substream whose units these are
  int language = -1;  // the language it is for the title, -1 when none shows it
  uint16_t code = 0;  // its two-letter code, first letter high; 0 when unknown
  std::vector<PlannedUnit> units;

  // Every unit forced (and at least one): a stream of forced subtitles only.
  bool all_forced() const;
};

// A unit left out of the export, and why.
struct LeftOutUnit {
  int substream = 0;
  int index = 0;  // its entry
  int64_t start_ms = 0;
  std::string reason;  // "cannot be decoded", "starts before 0 ms, which Matroska cannot hold"
};

struct ExportPlan {
  std::vector<PlannedTrack> tracks;
  std::vector<LeftOutUnit> left_out;
  size_t units = 0;       // planned units of all tracks
  size_t entries = 0;     // the entries of the chosen streams, planned or not
  int default_track = 0;  // the track of the selected substream
  // The one palette the formats carry: the colours of the program chain that holds the first
  // planned unit (a title's chains nearly always share theirs), else the source's.
  std::array<uint32_t, SubpictureSource::kPaletteSize> palette{};
  bool stopped = false;  // the progress callback asked to stop while planning
  bool halted = false;   // the unit taker stopped it (a write failed)
};

// Takes the bytes of each planned unit as the plan reads them, in the plan's order (track after
// track, each in entry order), with the plan as far as it has come: an export that copies the
// units writes them in the same pass and reads each unit once. False stops the plan; the taker
// keeps the reason.
using UnitTaker =
    std::function<bool(const ExportPlan& plan, size_t track, const PlannedUnit& unit, std::vector<uint8_t>& bytes)>;

// Plans the selected substream, or every stream with a language code; with `forced_only`, only
// the forced units. Each unit is read once through the source and its control sequences
// parsed (decoded whole where the source has no units of its own), so that what does not
// decode is left out and reported, and its duration is the one the source shows it for (to
// the title's end for a last unit without a stop). With `take`, each planned unit's bytes go
// to it (a unit that cannot be read is left out then). Reports progress as `text`: over the
// first half when a writing pass follows, over the whole with `take`. The source's selected
// substream is as before afterwards.
ExportPlan plan_export(SubpictureSource& source, bool all_languages, bool forced_only, const char* text,
                       const UnitTaker& take = nullptr);

// Progress over both halves: `done` units of `total` written after planning. False to stop.
bool report_writing(const SubpictureSource& source, const char* text, size_t done, size_t total);

// The bytes of one planned unit, through the source's read_unit in `track`'s substream.
Result<std::vector<uint8_t>> read_planned_unit(SubpictureSource& source, const PlannedTrack& track,
                                               const PlannedUnit& unit);

}  // namespace norvix::mux
