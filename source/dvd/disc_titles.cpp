/*
 * Lists a disc's titles with their lengths and languages, and picks the longest. The video
 * manager's table gives one listing per title; the title sets it names are then read one after
 * another, and each listing is completed from its set's chains and streams. A fault in a title set
 * does not stop the listing: it travels as text in the set's problem field, then in each affected
 * title's, and such titles are passed over when the longest is chosen. Just a video manager that
 * cannot be read or parsed fails the whole call.
 */
#include "source/dvd/disc_titles.h"

#include <array>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "source/dvd/ifo_reader.h"
#include "source/dvd/program_chain.h"

namespace norvix {
namespace {
// Title set IFO: the sectors of its part-of-title table and of its program chain table; a
// chain table pointer of 0 (the table cannot overlap the header) means the table's usual place.
constexpr size_t kTitleTablePointer = 0xC8;
constexpr size_t kChainTablePointer = 0xCC;
constexpr uint64_t kSectorSize = 2048;
// Byte 4096, the start of sector 2 at 2048 bytes a sector.
constexpr size_t kUsualChainTable = 0x1000;
constexpr int kMaxTitleSet = 99;

// What one title set's IFO gives its titles, read once for all of them.
struct TitleSetNavigation {
  std::string problem;  // empty when the IFO was read
  // Kept beside the parsed parts because describe_title reads each title's start from them later.
  std::vector<uint8_t> bytes;
  std::vector<ProgramChain> chains;
  TitleSetPresentation presentation;
  size_t title_table = 0;
  size_t title_count = 0;
};

// The offset of the table whose sector the field at `pointer` holds; a table outside the file
// is an error naming the field.
Result<size_t> table_offset(ByteView ifo, size_t pointer, const char* table) {
  // Multiplied in 64 bits: sector 0x200000 times 2048 is 2 to the power 32, which would wrap to 0
  // in 32 bits and pass the check below.
  const uint64_t offset = uint64_t{ifo.be32(pointer)} * kSectorSize;
  if (offset < ifo.size()) return static_cast<size_t>(offset);
  return make_error(
      std::string("the ") + table + " at sector " + std::to_string(ifo.be32(pointer)) + " lies outside the file",
      static_cast<int64_t>(pointer));
}

// Gives back a set in either case: with problem empty when each step succeeded, otherwise with the
// first fault met and the later fields at their defaults. Callers must look at problem before they
// use the rest.
TitleSetNavigation read_title_set(int title_set, const TitleSetBytes& title_set_bytes) {
  TitleSetNavigation set;
  Result<std::vector<uint8_t>> bytes = title_set_bytes(title_set);
  if (!bytes) {
    set.problem = bytes.error().message();
    return set;
  }
  set.bytes = std::move(*bytes);
  const ByteView ifo(set.bytes.data(), set.bytes.size());
  // Faults of the bytes are named with the IFO's own name.
  auto fault = [&set, title_set](Error error) {
    // An error that already names a file keeps that name.
    if (error.file.empty()) error.file = title_set_ifo_name(title_set);
    set.problem = error.message();
    // This empties the local set, so each use of fault has to return its result at once.
    return std::move(set);
  };
  Result<TitleSetPresentation> presentation = read_title_set_presentation(ifo);
  if (!presentation) return fault(presentation.error());
  set.presentation = std::move(*presentation);
  Result<size_t> chains_at = ifo.be32(kChainTablePointer) == 0
                                 ? Result<size_t>(kUsualChainTable)
                                 : table_offset(ifo, kChainTablePointer, "program chain table");
  if (!chains_at) return fault(chains_at.error());
  Result<std::vector<ProgramChain>> chains = parse_program_chains(ifo, *chains_at);
  if (!chains) return fault(chains.error());
  set.chains = std::move(*chains);
  // Unlike the chain table, a pointer of 0 has no fallback here. Without this check table_offset
  // would take it as offset 0 and the header would be read as the title table.
  if (ifo.be32(kTitleTablePointer) == 0)
    return fault(make_error("the title set has no title table", kTitleTablePointer));
  Result<size_t> titles_at = table_offset(ifo, kTitleTablePointer, "title table");
  if (!titles_at) return fault(titles_at.error());
  set.title_table = *titles_at;
  Result<size_t> count = title_start_count(ifo, set.title_table);
  if (!count) return fault(count.error());
  set.title_count = *count;
  return set;
}

// The language codes of the title set's streams that the chain's control words make
// available, in stream order.
template <typename Control, size_t kCount>
std::vector<uint16_t> available_languages(const std::vector<uint16_t>& codes,
                                          const std::array<Control, kCount>& controls) {
  std::vector<uint16_t> out;
  // Codes and control words are paired by stream number, and the shorter list ends the walk. With
  // three codes and controls 0 and 2 available, the result holds the first and third code. A code
  // of 0 is kept, so an available stream without a language still has its place.
  for (size_t n = 0; n < codes.size() && n < kCount; ++n) {
    if (controls[n].available()) out.push_back(codes[n]);
  }
  return out;
}

// Fills in what the title set says of `title`, or says what is wrong.
void describe_title(const TitleSetNavigation& set, TitleListing* title) {
  if (!set.problem.empty()) {
    title->problem = set.problem;
    return;
  }
  const std::string in_set = "title set " + std::to_string(title->title_set);
  // Title numbers count from 1. The lower bound matters as much as the upper, since the number
  // less 1 becomes an unsigned index below.
  if (title->set_title < 1 || static_cast<size_t>(title->set_title) > set.title_count) {
    title->problem = in_set + " has no title " + std::to_string(title->set_title) + " (it has " +
                     std::to_string(set.title_count) + ")";
    return;
  }
  const ByteView ifo(set.bytes.data(), set.bytes.size());
  Result<TitleStart> start =
      parse_title_start(ifo, set.title_table, static_cast<size_t>(title->set_title) - 1, set.chains.size());
  if (!start) {
    Error error = start.error();
    error.file = title_set_ifo_name(title->title_set);
    title->problem = error.message();
    return;
  }
  const ProgramChain& chain = set.chains[static_cast<size_t>(start->chain)];
  // Chain and program are indices from 0; the messages add 1 to show them as numbers from 1.
  const std::string chain_name = "program chain " + std::to_string(start->chain + 1);
  if (chain.cells.empty()) {
    title->problem = in_set + ": its " + chain_name + " has no cells";
    return;
  }
  if (static_cast<size_t>(start->program) >= chain.program_cells.size()) {
    title->problem = in_set + ": it starts at program " + std::to_string(start->program + 1) + " of " + chain_name +
                     ", which has " + std::to_string(chain.program_cells.size());
    return;
  }
  // program_cells holds the number, from 1, of each program's first cell. With program_cells 1 and
  // 4 in a chain of six cells, a title starting at program index 1 sums cell indices 3 to 5 and
  // counts 3 cells.
  for (size_t c = chain.program_cells[static_cast<size_t>(start->program)] - 1u; c < chain.cells.size(); ++c) {
    title->duration_ticks += chain.cells[c].playback_ticks;
    ++title->cells;
  }
  // The audio codes are copied out of their attributes so that audio and subtitles can go through
  // the same helper.
  std::vector<uint16_t> audio_codes;
  for (const AudioStreamAttributes& audio : set.presentation.audio) audio_codes.push_back(audio.language_code);
  title->audio_languages = available_languages(audio_codes, chain.audio_control);
  title->subtitle_languages = available_languages(set.presentation.subpicture_languages, chain.subpicture_control);
}

// Accepts both kinds of slash. "VIDEO_TS.IFO" gives ".", "/VIDEO_TS.IFO" gives "/" because the
// root keeps its slash, and "disc/VIDEO_TS.IFO" gives "disc".
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}
}  // namespace

Result<std::vector<TitleListing>> list_disc_titles(ByteView video_manager, const TitleSetBytes& title_set_bytes) {
  Result<std::vector<DiscTitle>> table = parse_disc_titles(video_manager);
  if (!table) return table.error();
  std::vector<TitleListing> titles(table->size());
  // A set, so that titles sharing a title set lead to a single read of its IFO.
  std::set<int> title_sets;
  for (size_t t = 0; t < table->size(); ++t) {
    const DiscTitle& entry = (*table)[t];
    TitleListing& title = titles[t];
    title.number = static_cast<int>(t) + 1;
    title.title_set = entry.title_set;
    title.set_title = entry.set_title;
    title.chapters = entry.chapters;
    if (entry.title_set < 1 || entry.title_set > kMaxTitleSet) {
      // The number is not added to title_sets, so no file is looked for and this message stays.
      title.problem = "it names title set " + std::to_string(entry.title_set) + ", which no disc has (1 to 99)";
    } else {
      title_sets.insert(entry.title_set);
    }
  }
  // One title set at a time, each read once: only one set's bytes and chains are held.
  for (int title_set : title_sets) {
    const TitleSetNavigation set = read_title_set(title_set, title_set_bytes);
    for (TitleListing& title : titles) {
      if (title.title_set == title_set && title.problem.empty()) describe_title(set, &title);
    }
  }
  return titles;
}

// Supplies the bytes from files and leaves the work to the overload above. A missing title set IFO
// becomes an error of the callback, which ends up as the problem of the titles in that set.
Result<std::vector<TitleListing>> list_disc_titles(const std::string& video_manager_ifo, const FileFinder& find) {
  Result<std::vector<uint8_t>> manager = read_ifo_bytes(video_manager_ifo);
  if (!manager) return manager.error();
  const std::string folder = folder_of(video_manager_ifo);
  auto title_set_bytes = [&](int title_set) -> Result<std::vector<uint8_t>> {
    const std::string path = path_in(folder, title_set_ifo_name(title_set));
    // What find returns is the path opened; the path built here serves for the search and the
    // error.
    const std::optional<std::string> found = find(path);
    if (!found) return Error{path, -1, "no such file: title set " + std::to_string(title_set) + " is missing"};
    return read_ifo_bytes(*found);
  };
  Result<std::vector<TitleListing>> titles =
      list_disc_titles(ByteView(manager->data(), manager->size()), title_set_bytes);
  return titles.in_file(video_manager_ifo);
}

int longest_title(const std::vector<TitleListing>& titles) {
  const TitleListing* longest = nullptr;
  for (const TitleListing& title : titles) {
    // Strictly longer only: of equal durations the first stays.
    if (title.playable() && (longest == nullptr || title.duration_ticks > longest->duration_ticks)) longest = &title;
  }
  // 0 cannot be mistaken for a title, since numbers start at 1.
  return longest == nullptr ? 0 : longest->number;
}

}  // namespace norvix
