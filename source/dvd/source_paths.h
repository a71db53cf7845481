#pragma once
// The files that belong with a chosen source file: a VOB's IFO, its index and the rest of its
// sequence; the title set files of a VIDEO_TS folder; the other half of a VobSub pair. The
// dialog, the filter's script replay and the command line find them by the same rules.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvix {

// True when the last four characters of `path` equal `extension` (".vob"), ignoring case.
bool has_extension(const std::string& path, const char* extension);
// `path` with its four-character extension replaced by `extension` (".idx").
std::string with_extension(const std::string& path, const char* extension);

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

// The names of a VIDEO_TS folder: the video manager's VIDEO_TS.IFO, and title set N's
// information file VTS_NN_0.IFO and first title VOB VTS_NN_1.VOB.
constexpr const char* kVideoManagerIfoName = "VIDEO_TS.IFO";
constexpr const char* kVideoTsFolderName = "VIDEO_TS";
std::string title_set_ifo_name(int title_set);
std::string title_set_first_vob_name(int title_set);
// `folder`, the system's separator and `name`, without doubling a separator that ends `folder`.
std::string path_in(const std::string& folder, const std::string& name);

}  // namespace norvix
