#pragma once
// Pictures as PNG files, encoded here over zlib: the Linux and the Windows builds write the
// same bytes for the same picture, and no image library is needed on either.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace norvix::cli {

// `rgba` (width x height pixels, rows from the top, bytes red, green, blue, alpha) as a PNG
// file's bytes: 8-bit RGBA, not interlaced, each row under the filter that leaves it smallest.
// An error when the size is not one PNG can hold or `rgba` is not of that size.
Result<std::vector<uint8_t>> encode_png(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

// Writes encode_png's bytes to `path`: the whole file is written beside it first and then put
// in its place, so `path` is either the complete picture or left as it was. The error names
// `path`.
Status write_png_file(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

}  // namespace norvix::cli
