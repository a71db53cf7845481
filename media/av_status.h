#pragma once
// libav* failures as this system's errors: the file, and libav's own words for the code.

#include <string>

#include "platform/result.h"

namespace norvix::media {

// libav's text for an AVERROR code.
std::string av_error_text(int code);

// "FILE: WHAT: libav's reason".
Error av_failure(const std::string& file, const std::string& what, int code);

}  // namespace norvix::media
