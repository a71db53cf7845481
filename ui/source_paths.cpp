/*
 * Derives the names of a VOB file's companions by exchanging its last characters, then fills a
 * source with those that are found. The functions that build names work on text alone; find_ifo
 * and fill_vob_source ask the caller's finder what exists. The derivations cut four characters as
 * the extension without looking at them.
 */
#include "ui/source_paths.h"

#include <cctype>
#include <cstdio>

namespace norvix::ui {
namespace {
constexpr size_t kExtensionLength = 4;  // ".vob", ".ifo", ".idx", ".gif"

// A path under four characters gives an empty string, so index_path_for then returns just ".idx".
std::string without_extension(const std::string& path) {
  return path.size() >= kExtensionLength ? path.substr(0, path.size() - kExtensionLength) : std::string();
}
}  // namespace

bool has_extension(const std::string& path, const char* extension) {
  if (path.size() < kExtensionLength) return false;
  for (size_t i = 0; i < kExtensionLength; ++i) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII letters.
    unsigned char a = static_cast<unsigned char>(path[path.size() - kExtensionLength + i]);
    unsigned char b = static_cast<unsigned char>(extension[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

std::vector<std::string> ifo_candidates(const std::string& source_path) {
  std::vector<std::string> candidates;
  if (source_path.size() < kExtensionLength) return candidates;
  candidates.push_back(without_extension(source_path) + ".ifo");
  if (source_path.size() < kExtensionLength + 1) return candidates;
  // Drops the digit too, so VTS_01_1.VOB leaves VTS_01_ and the loop names VTS_01_1.ifo a second
  // time.
  const std::string stem = source_path.substr(0, source_path.size() - kExtensionLength - 1);
  for (int digit = 0; digit <= 9; ++digit) candidates.push_back(stem + static_cast<char>('0' + digit) + ".ifo");
  return candidates;
}

std::string index_path_for(const std::string& source_path) { return without_extension(source_path) + ".idx"; }

std::vector<std::string> sequence_candidates(const std::string& last_path) {
  std::vector<std::string> candidates;
  if (last_path.size() < kExtensionLength + 1) return candidates;
  const size_t k = last_path.size() - kExtensionLength - 1;
  // The next number, as a signed character: a file numbered 8 or 9 has no followers.
  const signed char next = static_cast<signed char>(last_path[k] + 1);
  if (next < '0' || next > '8') return candidates;
  std::string candidate = last_path;
  // VTS_01_7.VOB starts here at '8' and gives the files 8 and 9.
  for (char d = static_cast<char>(next); d <= '9'; ++d) {
    candidate[k] = d;
    candidates.push_back(candidate);
  }
  return candidates;
}

std::optional<std::string> find_ifo(const std::string& source_path, const FileFinder& find) {
  for (const std::string& candidate : ifo_candidates(source_path)) {
    if (std::optional<std::string> found = find(candidate)) return found;
  }
  return std::nullopt;
}

bool fill_vob_source(SubpictureSource& source, const VobSelection& selection, const FileFinder& find) {
  // Chosen files are added without asking the finder; only the followers below are checked.
  for (const std::string& path : selection.paths) source.add_file(path);
  if (selection.follow_sequence && !selection.paths.empty()) {
    // Counts on from the last path in selection order: after 3 then 1 it tries 2 to 9, so an
    // existing 3 is added again.
    for (const std::string& candidate : sequence_candidates(selection.paths.back())) {
      if (std::optional<std::string> found = find(candidate)) source.add_file(*found);
    }
  }
  // Whatever the IFO gave is kept, also when no video pack is found.
  if (!selection.ifo_path.empty()) source.read_ifo(selection.ifo_path);
  // False means either that no index was wanted, in which case none is read, or that loading
  // failed.
  return selection.load_index && source.load_index(selection.index_path);
}

}  // namespace norvix::ui
