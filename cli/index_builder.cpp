#include "cli/index_builder.h"

#include "cli/progress.h"

namespace norvix::cli {

Status build_index(LoadedSource& loaded, bool* stopped) {
  *stopped = false;
  if (loaded.is_gif) return Error{loaded.source_path, -1, "a GIF container needs no index"};
  // Without the IFO the index would hold no stream records at all.
  if (loaded.ifo_path.empty()) return Error{loaded.source_path, -1, "no IFO file beside it; give one with --ifo PATH"};
  SubpictureSource& source = *loaded.source;
  // A damaged IFO would make an index of wrong or no languages: nothing is indexed then.
  NORVIX_TRY(source.read_ifo_checked(loaded.ifo_path));
  const ProgressCallback before = source.progress;
  source.progress = show_progress;
  start_progress(static_cast<double>(source.total_size()), 1e6, "MB/s");
  Status written = source.create_index_checked(loaded.index_path);
  end_progress();
  source.progress = before;
  if (!written.ok()) {
    *stopped = progress_interrupted();
    Error error = written.error();
    if (error.file.empty()) error.file = loaded.index_path;
    return error;
  }
  loaded.indexed = true;
  loaded.index_error.clear();
  return success();
}

}  // namespace norvix::cli
