#pragma once
// Export of a source's subtitles to a GIF container. Works on any source, VOB or GIF, since
// every picture comes through the source's own decode.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/subpicture_source.h"

namespace norvix {

// A unit that did not decode and is missing from the container.
struct SkippedUnit {
  int stream = 0;
  int index = 0;         // entry number in its stream
  int64_t start_ms = 0;  // the entry's start
};

struct GifExportReport {
  size_t units = 0;                  // units of the streams written, exported or not
  size_t exported = 0;               // pictures written
  size_t streams = 0;                // language groups written
  std::vector<SkippedUnit> skipped;  // units left out because they do not decode
  bool stopped = false;              // the progress callback asked to stop
};

// Writes the selected stream, or every stream with a language code, to `path`; with
// `forced_only`, only the forced units. The file replaces `path` only when it is complete. A
// unit that does not decode is skipped and reported, the others are exported. An error names
// the file and what failed: it cannot be created, a write failed, or it is one of the
// source's own files.
Result<GifExportReport> save_gif(SubpictureSource& source, const std::string& path, bool all_languages,
                                 bool forced_only = false);

// What the user is told when units were left out: "SOURCE: 2 of 40 subtitle unit(s) could not
// be decoded and were left out of OUT".
std::string skipped_units_text(const GifExportReport& report, const std::string& source_path,
                               const std::string& output);

}  // namespace norvix
