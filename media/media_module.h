#pragma once
// The libav* side of the command line as a shared module of its own (norvix_media.so): the
// commands that transcode load it at their first use, and every other command starts without
// libav's libraries and what they pull in.

#include <cstdint>
#include <string>

#include "media/remux_job.h"
#include "media/title_transcoder.h"
#include "platform/file.h"
#include "platform/result.h"

namespace norvix::media {

// What the module serves. It is loaded only by a program of the same build, which checks
// `layout` before it calls anything.
struct MediaFunctions {
  uint32_t layout;
  Result<VideoReport> (*make_video)(const VideoJob& job, platform::File* output, const std::string& output_name,
                                    const Drawing& drawing, const JobProgress& progress);
  void (*quiet_libav)();
  Result<RemuxReport> (*remux_title)(const RemuxJob& job, platform::File* output, const std::string& output_name,
                                     const JobProgress& progress);
};

// Changes with every change of the types that cross between the program and the module.
constexpr uint32_t kMediaLayout =
    4u << 24 | (static_cast<uint32_t>(sizeof(VideoJob) + sizeof(RemuxJob)) & 0xFFF) << 12 |
    static_cast<uint32_t>(sizeof(VideoReport)) << 4 | static_cast<uint32_t>(sizeof(MediaFunctions) / sizeof(void*));

constexpr const char* kMediaModuleFile = "norvix_media.so";
// The module's one export: `const MediaFunctions* norvix_media_functions()`.
constexpr const char* kMediaFunctionsSymbol = "norvix_media_functions";
using MediaFunctionsEntry = const MediaFunctions* (*)();

}  // namespace norvix::media
