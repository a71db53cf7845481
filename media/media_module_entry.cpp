// The export of norvix_media.so: the functions the command line calls through it.
#include "media/media_module.h"
#include "media/title_remuxer.h"

namespace {
const norvix::media::MediaFunctions kFunctions{norvix::media::kMediaLayout, &norvix::media::make_video,
                                               &norvix::media::quiet_libav, &norvix::media::remux_title};
}  // namespace

extern "C" __attribute__((visibility("default"))) const norvix::media::MediaFunctions* norvix_media_functions() {
  return &kFunctions;
}
