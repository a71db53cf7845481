#include "ui/dialog_services.h"

#include <new>

#include "gif/gif_subpicture_source.h"
#include "platform/file.h"

namespace norvix::ui {

std::optional<int64_t> DialogServices::file_status(const std::string& path) { return platform::file_size(path); }

bool DialogServices::start_worker(platform::WorkerProc proc, void* argument) {
  return platform::start_worker(proc, argument);
}

DvdTitleSource* DialogServices::new_vob_source(int substream, ProgressCallback progress) {
  return new (std::nothrow) DvdTitleSource(substream, progress);
}

SubpictureSource* DialogServices::new_gif_source(const std::string& path, int substream, ProgressCallback progress) {
  return new (std::nothrow) GifSubpictureSource(path, substream, progress);
}

}  // namespace norvix::ui
