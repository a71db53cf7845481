#pragma once
// The containers the output can be, by the name it will have. Free of libav, so that a command
// checks its output's name before it loads the code that writes it.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

namespace norvix::media {

// libavformat's name for the container that `name` ends in: "matroska" for .mkv, "mp4" for
// .mp4 (any case); null for any other name.
inline const char* output_format_for(const std::string& name) {
  const auto ends_with = [&name](const std::string& end) {
    return name.size() >= end.size() &&
           std::equal(end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  if (ends_with(".mkv")) return "matroska";
  if (ends_with(".mp4")) return "mp4";
  return nullptr;
}

// True when `name` ends in a container the output can be: .mkv or .mp4 (any case).
inline bool is_output_name(const std::string& name) { return output_format_for(name) != nullptr; }

}  // namespace norvix::media
