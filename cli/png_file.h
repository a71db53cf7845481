#pragma once
// Writing a picture as a PNG file without ever leaving a truncated file behind.

#include <cstdint>
#include <string>
#include <vector>

namespace norvix::cli {

// Writes `rgba` (width x height pixels, rows from the top, bytes red, green, blue, alpha) to
// `path`: the whole file is written beside it first and then put in its place, so `path`
// is either the complete picture or left as it was. False with a one-line message.
bool write_png_file(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba,
                    std::string* error);

}  // namespace norvix::cli
