#pragma once
// A DVD title copied into Matroska as a player plays it: the chain's cells read once, in the
// chain's order, their MPEG-2 video and audio packets copied (LPCM as PCM samples) and placed
// on one continuous timeline, the subtitle units written as VobSub tracks beside them, and a
// chapter at each program.

#include <string>

#include "media/remux_job.h"
#include "media/title_transcoder.h"
#include "platform/file.h"
#include "platform/result.h"

namespace norvix::media {

// Runs the job into `output` (open for writing), a file that will be named `output_name` (a
// .mkv). The output is complete only when the result is a report that is not stopped.
Result<RemuxReport> remux_title(const RemuxJob& job, platform::File* output, const std::string& output_name,
                                const JobProgress& progress);

}  // namespace norvix::media
