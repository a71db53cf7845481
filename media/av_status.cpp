/*
 * Turns libav error codes into readable text and joins it with the file and the failed step into
 * an Error.
 */
#include "media/av_status.h"

extern "C" {
#include <libavutil/error.h>
}

namespace norvix::media {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Error av_failure(const std::string& file, const std::string& what, int code) {
  return Error{file, -1, what + ": " + av_error_text(code)};
}

}  // namespace norvix::media
