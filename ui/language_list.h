#pragma once
// What the language list says of each language: what a user chooses by. Its name and code, how
// many subtitles it has and how many of them are forced ("Deutsch (de) — 412, 3 forced"); the
// tracks of one language in a Matroska file also by their number and name. Texts are UTF-8.

#include <cstddef>
#include <string>
#include <vector>

#include "source/common/subpicture_source.h"

namespace norvix::ui {

struct LanguageUnits {
  size_t units = 0;
  size_t forced = 0;
};

// The units of each language of `source` and how many of them are forced, from each unit's
// control sequences. They are read through a copy of the source, so that its picture, its
// decoder state and its selected substream stay as they are; a unit that cannot be read counts
// as not forced. Without memory for the copy the forced counts are 0.
std::vector<LanguageUnits> count_language_units(const SubpictureSource& source);

// The list's line for language k.
std::string language_item_text(const SubpictureSource& source, int k, const LanguageUnits& units);

}  // namespace norvix::ui
