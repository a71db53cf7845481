#pragma once
// The export of a source's subtitles to a file other tools read, or to the GIF container: one
// entry for the dialog and the command line. Every file is written beside its target and takes
// its place only when complete: a failure or a stop leaves the old files as they were.

#include <cstdint>
#include <string>
#include <vector>

#include "mux/export_format.h"
#include "mux/export_plan.h"
#include "platform/result.h"
#include "source/common/subpicture_source.h"

namespace norvix::mux {

struct ExportRequest {
  std::string path;  // for VobSub the .idx or the .sub (the other is beside it)
  ExportFormat format = ExportFormat::kGif;
  bool all_languages = false;  // every stream with a language code, else the selected one
  bool forced_only = false;    // only the forced units
};

// A stream written: its substream, the language it is for the title (-1 when none shows it)
// with that language's two-letter code (0 when unknown), and its units written.
struct ExportedStream {
  int substream = 0;
  int language = -1;
  uint16_t code = 0;
  size_t units = 0;
};

struct ExportReport {
  ExportTargets targets;                        // the files written (or that would have been)
  size_t exported = 0;                          // units written
  size_t streams = 0;                           // streams written
  std::vector<ExportedStream> written_streams;  // each, in the file's order
  std::vector<LeftOutUnit> left_out;            // units that could not be exported, with the reason
  bool stopped = false;                         // the progress callback asked to stop: nothing was committed
  bool committed = false;                       // the files took their targets' places
};

// Exports as asked. Nothing is committed when the export was stopped or no unit could be
// exported (the report says which; the result is no error then). An error names the file and
// what failed: it cannot be created, a write failed, or it is one of the source's own files.
// Reports progress through the source's callback: "Saving gif..." / "Saved gif",
// "Saving VobSub..." / "Saved VobSub", "Saving Matroska..." / "Saved Matroska".
Result<ExportReport> export_subtitles(SubpictureSource& source, const ExportRequest& request);

}  // namespace norvix::mux
