#pragma once
// The files that belong with a chosen VOB file: its IFO, its index, the rest of its sequence.
// The dialog and the command line find them by the same rules.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "source/subpicture_source.h"

namespace norvix::ui {

// True when the last four characters of `path` equal `extension` (".vob"), ignoring case.
bool has_extension(const std::string& path, const char* extension);

// VTS_01_1.VOB: VTS_01_1.ifo first, then VTS_01_0.ifo ... VTS_01_9.ifo.
std::vector<std::string> ifo_candidates(const std::string& source_path);
// VTS_01_1.VOB gives VTS_01_1.idx.
std::string index_path_for(const std::string& source_path);
// The files that may follow `last_path` in its sequence: VTS_01_3.VOB gives VTS_01_4.VOB up
// to VTS_01_9.VOB. None when the character before the extension is not a digit from 0 to 7.
std::vector<std::string> sequence_candidates(const std::string& last_path);

// The file status query: the path under which an existing, non-empty file is found.
using FileFinder = std::function<std::optional<std::string>(const std::string& path)>;

// The first IFO candidate that exists, or nothing.
std::optional<std::string> find_ifo(const std::string& source_path, const FileFinder& find);

// What a VOB selection gives a new source, in the order the dialog takes it.
struct VobSelection {
  std::vector<std::string> paths;  // as chosen, the first one naming the title
  bool follow_sequence = true;     // also add the files that follow the last one
  std::string ifo_path;            // empty: no IFO
  std::string index_path;
  bool load_index = true;
};

// Fills a new source: the chosen files, the rest of their sequence (a missing number does not
// end the search, and a file already chosen is not skipped), the IFO's languages, palette and
// video format, then the index. True when the index was loaded.
bool fill_vob_source(SubpictureSource& source, const VobSelection& selection, const FileFinder& find);

}  // namespace norvix::ui
