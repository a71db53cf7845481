#include "module/configured_source.h"

#include "platform/file.h"
#include "source/dvd/dvd_title_source.h"
#include "ui/background_jobs.h"

namespace norvix {
namespace {
constexpr const char* kCreateIndexAdvice = "open the filter's configuration and press \"Create index...\"";

Error problem(const std::string& file, std::string sentence) { return Error{file, -1, std::move(sentence)}; }

// The VOB title the instance draws from, or null for a source of another kind.
DvdTitleSource* vob_source(const FilterInstance& fi) {
  if (fi.source_path == nullptr || fi.source_path->empty()) return nullptr;
  return dynamic_cast<DvdTitleSource*>(fi.source);
}

std::string stored_index_path(const FilterInstance& fi) {
  if (fi.index_path != nullptr && !fi.index_path->empty()) return *fi.index_path;
  return fi.source_path != nullptr ? index_path_for(*fi.source_path) : std::string();
}

bool has_entries(const SubpictureSource& source) {
  for (const std::vector<SubpictureEntry>& table : source.entries) {
    if (!table.empty()) return true;
  }
  return false;
}

// Why the index of `vob` did not load: there is none, or the opener said what is wrong with it.
Error index_problem(const std::string& vob, const OpenedSource& opened) {
  if (opened.index_state == IndexState::kRefused && opened.index_problem) {
    Error reason = *opened.index_problem;
    if (reason.file.empty()) reason.file = opened.index_path;
    return problem(opened.index_path,
                   "the index " + reason.message() + "; " + kCreateIndexAdvice + " to make it again");
  }
  return problem(vob, "no index for " + vob + "; " + kCreateIndexAdvice);
}
}  // namespace

Result<OpenedSource> open_stored_source(const FilterInstance& fi, int substream) {
  const std::string path = fi.source_path != nullptr ? *fi.source_path : std::string();
  if (path.empty()) {
    return problem(path,
                   "no subtitle source is set; open the filter's configuration and select the VOB files or a GIF "
                   "container");
  }
  SourceRequest request;
  request.paths = {path};
  if (fi.ifo_path != nullptr) request.ifo_path = *fi.ifo_path;
  request.index_path = stored_index_path(fi);
  request.substream = substream;
  request.title = fi.title;
  request.progress = ui::report_progress;
  Result<OpenedSource> opened = open_source(request);
  if (!opened) return problem(path, "cannot open the subtitle source: " + opened.error().message());
  // The palette and the languages come only from the IFO: without one nothing can be drawn right.
  if (opened->vob_based() && opened->ifo_path.empty()) {
    if (fi.ifo_path != nullptr && !fi.ifo_path->empty()) {
      return problem(*fi.ifo_path,
                     "cannot open the IFO file " + *fi.ifo_path + ": there is no such file, or it is empty");
    }
    return problem(path, "no IFO file belongs to " + path + "; open the filter's configuration and select it");
  }
  return opened;
}

Status prepare_source(FilterInstance& fi) {
  if (fi.source == nullptr) {
    Result<OpenedSource> opened = open_stored_source(fi, 0);
    if (!opened.ok()) return opened.error();
    // Kept also without an index, so that the dialog can make one.
    fi.replace_source(opened->source.release());
    if (opened->ready()) return success();
    return index_problem(*fi.source_path, *opened);
  }
  // Only a VOB source with empty tables lacks an index: none when it opened, maybe one now.
  DvdTitleSource* title = vob_source(fi);
  if (title == nullptr || has_entries(*title)) return success();
  OpenedSource retry;
  retry.index_path = stored_index_path(fi);
  Status loaded = title->load_index(retry.index_path);
  if (loaded.ok() && fi.title > 0) {
    // The index came in the VOB order: the opener puts it on the title's timeline.
    Result<OpenedSource> opened = open_stored_source(fi, fi.source->selected_substream());
    if (!opened.ok()) return opened.error();
    fi.replace_source(opened->source.release());
    return success();
  }
  if (loaded.ok()) return success();
  retry.index_state = platform::file_size(retry.index_path) ? IndexState::kRefused : IndexState::kMissing;
  retry.index_problem = loaded.error();
  return index_problem(*fi.source_path, retry);
}

}  // namespace norvix
