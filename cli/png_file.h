#pragma once
// Writing a picture as a PNG file without ever leaving a truncated file behind.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace norvix::cli {

// Writes `rgba` (width x height pixels, rows from the top, bytes red, green, blue, alpha) to
// `path`: the whole file is written beside it first and then put in its place, so `path`
// is either the complete picture or left as it was. The error names `path`.
Status write_png_file(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

}  // namespace norvix::cli
