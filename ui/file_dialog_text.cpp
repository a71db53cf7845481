/*
 * Translates between the code's strings and the NUL-separated lists of the common file dialogs.
 */
#include "ui/file_dialog_text.h"

#include <cstring>

namespace norvix::ui {

std::string dialog_filter(const char* filter) {
  std::string text = filter;
  for (char& c : text) {
    if (c == '|') c = '\0';
  }
  return text;
}

std::vector<std::string> selection_paths(const char* buffer, size_t size) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < size && buffer[at] != '\0') {
    const void* end = std::memchr(buffer + at, '\0', size - at);
    // A list that runs to the end of the buffer without its terminator is cut there.
    const size_t length =
        end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - (buffer + at)) : size - at;
    parts.emplace_back(buffer + at, length);
    // Steps over the NUL: a folder of 4 characters and a name of 5 move this to 5, then 11, where
    // an empty string ends the list.
    at += length + 1;
  }
  if (parts.size() <= 1) return parts;
  std::string folder = parts.front();
  // A drive root already ends in a separator; back() is valid because the loop above stores no
  // empty part.
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  std::vector<std::string> paths;
  for (size_t i = 1; i < parts.size(); ++i) paths.push_back(folder + parts[i]);
  return paths;
}

}  // namespace norvix::ui
