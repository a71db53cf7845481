#pragma once
// Export of a source's subtitles to a GIF container. Works on any source, VOB or GIF, since
// every picture comes through the source's own decode.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"
#include "source/common/subpicture_source.h"

namespace norvix {

// A unit that did not decode and is missing from the container.
struct SkippedUnit {
  int substream = 0;
  int index = 0;         // entry number in its substream
  int64_t start_ms = 0;  // the entry's start
};

// A language group written: the substream it holds, the language it is for the title (-1 when
// none shows it) with that language's code, and its pictures.
struct GifStreamWritten {
  int substream = 0;
  int language = -1;
  uint16_t code = 0;
  size_t exported = 0;
};

struct GifExportReport {
  size_t exported = 0;                            // pictures written
  size_t streams = 0;                             // language groups written
  std::vector<GifStreamWritten> written_streams;  // each group, in the file's order
  std::vector<SkippedUnit> skipped;               // units left out because they do not decode
  bool stopped = false;                           // the progress callback asked to stop
};

// Writes the selected substream, or every stream with a language code, to `path`; with
// `forced_only`, only the forced units. The file replaces `path` only when it is complete and
// the export was not stopped: a stop leaves the old file as it was. A unit that does not
// decode is skipped and reported, the others are exported. An error names the file and what
// failed: it cannot be created, a write failed, or it is one of the source's own files.
Result<GifExportReport> save_gif(SubpictureSource& source, const std::string& path, bool all_languages,
                                 bool forced_only = false);

// The container itself, written into `out` from its header to its trailer (also when
// stopped), with the progress reports of the pictures but not the final one. An error names
// `out` and the first write that failed.
Result<GifExportReport> write_gif(SubpictureSource& source, platform::File& out, bool all_languages,
                                  bool forced_only = false);

// An error when `path` is one of the files the source reads.
Status refuse_source_file(const SubpictureSource& source, const std::string& path);

}  // namespace norvix
