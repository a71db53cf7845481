/*
 * Runs the source's own index scan inside the progress display, then marks the source as indexed
 * so the caller can go on with it.
 */
#include "cli/index_builder.h"

#include "cli/output_target.h"
#include "cli/progress.h"

namespace norvix::cli {

Status build_index(LoadedSource& loaded, const char* command, bool* stopped) {
  *stopped = false;
  if (!loaded.vob_based()) {
    return Error{loaded.source_path, -1,
                 "a " + std::string(source_kind_name(loaded.kind)) + " carries its own times and needs no index"};
  }
  remove_abandoned_files(command, loaded.index_path);
  DvdTitleSource& source = *loaded.title_source();
  const ProgressCallback before = source.progress;
  source.progress = show_progress;
  start_progress(static_cast<double>(source.total_size()), 1e6, "MB/s");
  Status written = source.create_index(loaded.index_path);
  end_progress();
  // Restored before the result is checked, so a failed scan also leaves the source with its
  // earlier callback.
  source.progress = before;
  if (!written.ok()) {
    *stopped = progress_interrupted();
    Error error = written.error();
    if (error.file.empty()) error.file = loaded.index_path;
    return error;
  }
  // Reached only on success: after a failure the earlier state and problem stay.
  loaded.index_state = IndexState::kLoaded;
  loaded.index_problem.reset();
  return success();
}

}  // namespace norvix::cli
