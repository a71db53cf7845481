/*
 * Derives the names of a DVD source's companion files by character position alone. The last four
 * characters of a path count as its extension and the single character before them as its sequence
 * number. Candidate lists are built without checking that the files exist; only the IFO search
 * asks that, through the callback it is given.
 */
#include "source/dvd/source_paths.h"

#include <cctype>
#include <cstdio>

#include "platform/file.h"

namespace norvix {
namespace {
constexpr size_t kExtensionLength = 4;  // ".vob", ".ifo", ".idx", ".gif"
constexpr int kMaxTitleSet = 99;        // VTS_NN: two digits

// Cuts four characters whatever they are; a shorter path gives an empty string, so the index path
// for "ab" is just ".idx".
std::string without_extension(const std::string& path) {
  return path.size() >= kExtensionLength ? path.substr(0, path.size() - kExtensionLength) : std::string();
}

std::string title_set_name(int title_set, const char* rest) {
  char name[16];
  // A number outside 1..99 falls back to set 1, so 0 and 100 both give VTS_01; two digits also
  // keep the name within the buffer.
  const int number = title_set < 1 || title_set > kMaxTitleSet ? 1 : title_set;
  std::snprintf(name, sizeof name, "VTS_%02d_%s", number, rest);
  return name;
}
}  // namespace

bool has_extension(const std::string& path, const char* extension) {
  if (path.size() < kExtensionLength) return false;
  for (size_t i = 0; i < kExtensionLength; ++i) {
    // tolower is undefined for negative values, which a plain char above 0x7F can be.
    unsigned char a = static_cast<unsigned char>(path[path.size() - kExtensionLength + i]);
    unsigned char b = static_cast<unsigned char>(extension[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

std::string with_extension(const std::string& path, const char* extension) {
  return without_extension(path) + extension;
}

std::vector<std::string> ifo_candidates(const std::string& source_path) {
  std::vector<std::string> candidates;
  if (source_path.size() < kExtensionLength) return candidates;
  candidates.push_back(without_extension(source_path) + ".ifo");
  if (source_path.size() < kExtensionLength + 1) return candidates;
  // Drops the digit too: VTS_01_1.VOB leaves "VTS_01_", so the loop repeats the first candidate
  // when it reaches 1.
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
  for (char d = static_cast<char>(next); d <= '9'; ++d) {
    candidate[k] = d;
    candidates.push_back(candidate);
  }
  return candidates;
}

std::optional<std::string> find_ifo(const std::string& source_path, const FileFinder& find) {
  for (const std::string& candidate : ifo_candidates(source_path)) {
    // Returns the path the finder reports, which may differ from the candidate; earlier candidates
    // win.
    if (std::optional<std::string> found = find(candidate)) return found;
  }
  return std::nullopt;
}

std::string title_set_ifo_name(int title_set) { return title_set_name(title_set, "0.IFO"); }
std::string title_set_first_vob_name(int title_set) { return title_set_name(title_set, "1.VOB"); }

std::string path_in(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + platform::kPathSeparator + name;
}

}  // namespace norvix
