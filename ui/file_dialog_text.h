#pragma once
// The texts the common file dialogs exchange: filter strings and multiple selections.

#include <cstddef>
#include <string>
#include <vector>

namespace norvix::ui {

// "Gif (*.gif)|*.gif||" becomes the dialog's form, each '|' a NUL: "Gif (*.gif)\0*.gif\0\0".
std::string dialog_filter(const char* filter);

// The paths of a confirmed selection in `buffer` (at most `size` bytes are looked at): one
// full path, or a folder followed by the names chosen in it, each ended by a NUL, the whole
// list ended by an empty string.
std::vector<std::string> selection_paths(const char* buffer, size_t size);

}  // namespace norvix::ui
