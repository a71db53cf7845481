#pragma once
// "Did you mean": the known word nearest to a mistyped one.

#include <string>
#include <string_view>
#include <vector>

namespace norvix::cli {

// The edits (insert, delete, replace, swap of two neighbours) that turn `a` into `b`, letters
// compared without case.
size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to `typed`, or empty when none is near enough to be what was meant:
// a third of its letters may differ (one in a word of three to five; none in a shorter one).
// The first of equals wins.
std::string nearest_word(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace norvix::cli
