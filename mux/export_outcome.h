#pragma once
// What the user is told at the end of an export that did not simply succeed, in the words the
// command line and the dialog share.

#include <optional>
#include <string>

#include "mux/subtitle_export.h"

namespace norvix::mux {

// The units an export of every language, or of the selected substream, goes through.
size_t units_to_export(const SubpictureSource& source, bool all_languages);

// "OUT.gif", or "OUT.idx, OUT.sub" for a pair.
std::string targets_text(const ExportTargets& targets);
// "stopped; OUT.gif is as it was"
std::string stopped_text(const ExportTargets& targets);
// Nothing was committed although the export ran to its end: "SOURCE: none of the 12 subtitle
// unit(s) could be exported; OUT.gif was not written", or the same for no forced subtitles in
// the exported streams (`substream`: the one exported, when not all were).
std::string not_written_text(const ExportReport& report, size_t units, const std::string& source_path,
                             bool all_languages, int substream);
// "SOURCE: substream 1, unit 4 (at 5000 ms) cannot be decoded; left out", one per unit left out.
std::string left_out_unit_text(const LeftOutUnit& unit, const std::string& source_path);
// "2 of 40 subtitle unit(s) could not be exported and were left out of OUT.gif"
std::string left_out_text(const ExportReport& report, size_t units);

}  // namespace norvix::mux
