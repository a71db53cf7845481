/*
 * Adds the info subcommand, which opens a source once and describes it either as one JSON object
 * or as lines of text. The parser fills an InfoOptions and its callback hands a copy to run_info,
 * which loads the source, reads the IFO's aspect and audio, and then writes one of the two forms
 * from the same loaded data. The small helpers above it turn colours, language codes and ticks
 * into text, so both forms show them alike. Problems that still leave something to show are
 * reported after the output, while a source that cannot be opened ends the command before any of
 * it.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/source_loader.h"
#include "source/common/language_table.h"
#include "source/dvd/disc_titles.h"
#include "source/dvd/ifo_reader.h"
#include "source/common/load_damage.h"
#include "source/dvd/dvd_title_source.h"
#include "source/matroska/matroska_source.h"

namespace norvix::cli {
namespace {
// 0x00RRGGBB as #rrggbb.
std::string color_text(uint32_t color) {
  // Room for '#', six digits and the terminator. The mask keeps a set top byte from adding digits,
  // which would cut the text short: 0x00FF8000 gives "#ff8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(color & 0xFFFFFF));
  return text;
}

// The two letters of a language code; "" for none, '?' for a byte that is no printable letter.
std::string code_text(uint16_t code) {
  if (code == 0) return "";
  std::string text;
  // High byte first: 0x656E gives 'e' (0x65), then 'n' (0x6E). Only a code that is zero as a whole
  // counts as none, so 0x6500 gives "e?".
  for (int shift : {8, 0}) {
    char c = static_cast<char>((code >> shift) & 0xFF);
    text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return text;
}

// The remainder is dropped, not rounded, so adding up the milliseconds of several cells can give
// less than converting their summed ticks once.
int64_t ticks_ms(int64_t ticks) { return ticks / (kTicksPerSecond / 1000); }

nlohmann::json palette_json(const std::array<uint32_t, kChainPaletteSize>& palette) {
  nlohmann::json out = nlohmann::json::array();
  for (uint32_t color : palette) out.push_back(color_text(color));
  return out;
}

// The title set's program chains: each one's cells (VOB sectors, playback time) and palette;
// none for a source of another kind.
nlohmann::json programs_json(const DvdTitleSource* title) {
  nlohmann::json out = nlohmann::json::array();
  // The null test sits in the loop condition, so a source of another kind yields an empty array
  // and not null; a reader of "programs" can loop over it without a test.
  for (size_t c = 0; title != nullptr && c < title->programs.size(); ++c) {
    const ProgramChain& chain = title->programs[c];
    nlohmann::json cells = nlohmann::json::array();
    for (const ProgramCell& cell : chain.cells) {
      cells.push_back({{"first_sector", cell.first_sector},
                       {"last_sector", cell.last_sector},
                       {"time_ms", ticks_ms(cell.playback_ticks)},
                       {"vob_id", cell.vob_id},
                       {"cell_id", cell.cell_id}});
    }
    // Chains are numbered from 1, here and in print_programs, unlike the "index" of audio and
    // subtitle streams, which starts at 0.
    out.push_back({{"chain", c + 1},
                   {"time_ms", ticks_ms(chain.playback_ticks)},
                   {"program_cells", chain.program_cells},
                   {"cells", cells},
                   {"palette", palette_json(chain.palette)}});
  }
  return out;
}

// Accepts null, so run_info can pass the result of its cast untested. Without chains nothing is
// printed, not even the heading.
void print_programs(const DvdTitleSource* title) {
  if (title == nullptr || title->programs.empty()) return;
  std::printf("Programs: %zu chain(s)\n", title->programs.size());
  for (size_t c = 0; c < title->programs.size(); ++c) {
    const ProgramChain& chain = title->programs[c];
    // Split by hand into seconds and a three-digit remainder: 5040 ms prints as 5.040, where
    // %03lld keeps the zero that would otherwise be lost.
    const int64_t ms = ticks_ms(chain.playback_ticks);
    std::printf("  %2zu  %zu cell(s), %zu program(s), %lld.%03lld s\n", c + 1, chain.cells.size(),
                chain.program_cells.size(), static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
    for (size_t k = 0; k < chain.cells.size(); ++k) {
      const ProgramCell& cell = chain.cells[k];
      const int64_t cell_ms = ticks_ms(cell.playback_ticks);
      std::printf("      cell %zu: sectors %u-%u, %lld.%03lld s\n", k + 1, cell.first_sector, cell.last_sector,
                  static_cast<long long>(cell_ms / 1000), static_cast<long long>(cell_ms % 1000));
    }
    std::printf("      palette:");
    for (size_t i = 0; i < chain.palette.size(); ++i) {
      // The ninth colour starts a second, indented row, which leaves eight colours in the first.
      std::printf("%s%s", i == 8 ? "\n              " : " ", color_text(chain.palette[i]).c_str());
    }
    std::printf("\n");
  }
}

// H:MM:SS.mmm, the milliseconds cut (not rounded) as everywhere else.
std::string duration_text(int64_t ticks) {
  // Each unit is what remains after the larger ones: 3723004 ms gives 1 hour, 62 % 60 = 2 minutes,
  // 3723 % 60 = 3 seconds and 4 ms, so "1:02:03.004". The hours have no upper bound and no
  // padding.
  const int64_t ms = ticks_ms(ticks);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

// A zero code stays in the array as "", so a code's position in the output is still its position
// in the input.
nlohmann::json codes_json(const std::vector<uint16_t>& codes) {
  nlohmann::json out = nlohmann::json::array();
  for (uint16_t code : codes) out.push_back(code_text(code));
  return out;
}

// The disc's titles as a player's title menu lists them.
nlohmann::json titles_json(const std::vector<TitleListing>& titles) {
  nlohmann::json out = nlohmann::json::array();
  for (const TitleListing& title : titles) {
    // duration_ms is cut to whole milliseconds, and duration_ticks beside it keeps the exact
    // value. A title that cannot be played keeps the same keys, with "problem" holding the reason;
    // for a playable one it is null.
    out.push_back({{"title", title.number},
                   {"duration_ms", ticks_ms(title.duration_ticks)},
                   {"duration_ticks", title.duration_ticks},
                   {"chapters", title.chapters},
                   {"cells", title.cells},
                   {"title_set", title.title_set},
                   {"set_title", title.set_title},
                   {"audio", codes_json(title.audio_languages)},
                   {"subtitles", codes_json(title.subtitle_languages)},
                   {"problem", title.playable() ? nlohmann::json(nullptr) : nlohmann::json(title.problem)}});
  }
  return out;
}

// Tells an empty list from a stream without a code: no streams give "none", while the codes 0x656E
// and 0 give "en, --".
std::string codes_list(const std::vector<uint16_t>& codes) {
  if (codes.empty()) return "none";
  std::string list;
  for (uint16_t code : codes) {
    const std::string text = code_text(code);
    list += (list.empty() ? "" : ", ") + (text.empty() ? std::string("--") : text);
  }
  return list;
}

// One line per title; the one marked is the title whose title set the rest of the output
// describes.
void print_titles(const LoadedSource& loaded) {
  // A title table that could not be read comes first: the list would be no answer then, and
  // run_info reports the same problem again on stderr at its end.
  if (loaded.disc_titles_problem) {
    std::printf("Titles:  unknown (%s)\n", loaded.disc_titles_problem->message().c_str());
    return;
  }
  // Without a video manager IFO there is no Titles line at all, whereas a disc whose list is empty
  // still prints a count of 0.
  if (loaded.video_manager_ifo.empty()) return;
  const int longest = longest_title(loaded.disc_titles);
  std::printf("Titles:  %zu", loaded.disc_titles.size());
  // A result of 0 or below means that no title can be named as the longest; the JSON form writes
  // null for the same case.
  if (longest > 0) std::printf(" (main feature: title %d)", longest);
  std::printf("\n");
  for (const TitleListing& title : loaded.disc_titles) {
    const char mark = title.number == loaded.title ? '*' : ' ';
    // The columns are replaced by the reason, but the number and the mark stay, so the chosen
    // title can be found even when it cannot be played.
    if (!title.playable()) {
      std::printf("  %2d%c cannot be played: %s\n", title.number, mark, title.problem.c_str());
      continue;
    }
    std::printf("  %2d%c %s  %3d chapter(s)  title set %d  audio %s  subtitles %s\n", title.number, mark,
                duration_text(title.duration_ticks).c_str(), title.chapters, title.title_set,
                codes_list(title.audio_languages).c_str(), codes_list(title.subtitle_languages).c_str());
  }
  // Explains the '*', and so is left out when no title was chosen.
  if (loaded.title > 0) std::printf("      (* the title whose title set is shown below)\n");
}

// A Matroska file's tracks: each language's track number, name, language as written, flags.
nlohmann::json track_json(const MatroskaTrack& track) {
  return {{"number", track.number},
          {"name", track.name},
          {"language", track.language},
          {"forced", track.forced_flag},
          {"default", track.default_flag}};
}

// Filled by the command line parser through pointers to its fields, so the object has to outlive
// add_info_command.
struct InfoOptions {
  bool json = false;
  SourceOptions source;
};

// Takes the options by value because it changes two of them for its own call of load_source; the
// parsed ones stay as they were given. The JSON branch returns on its own, and what follows it is
// the text form only.
void run_info(InfoOptions options) {
  // What the VOB files say is shown also without a sound IFO; the IFO's fault is named after.
  options.source.require_ifo = false;
  options.source.note_palette = false;  // said in the output
  Result<LoadedSource> opened = load_source(options.source);
  // Nothing has been written to stdout by this function yet, so with --json too a failed opening
  // gives a message and no object.
  if (!opened) {
    report_failure("info", opened.error().message());
    return;
  }
  // This and `source` below refer into `opened`, which therefore has to live until the function
  // ends.
  const LoadedSource& loaded = *opened;
  const bool vob = loaded.vob_based();
  const SubpictureSource& source = *loaded.source;
  // The display aspect and the audio streams, where the IFO gives them.
  std::optional<TitleSetPresentation> presentation;
  if (!loaded.ifo_path.empty()) {
    Result<TitleSetPresentation> read = read_title_set_presentation(loaded.ifo_path);
    // A failed read leaves presentation empty and is not reported at this point. The output then
    // lacks the aspect and the audio section.
    if (read) presentation = std::move(*read);
  }
  // Null means not known, so that neither form prints a guess; with a presentation at hand,
  // whatever is not 16:9 is shown as 4:3.
  const char* aspect = !presentation ? nullptr : presentation->aspect == DisplayAspect::k16By9 ? "16:9" : "4:3";
  // language_codes may be longer than the number of substreams; the smaller count bounds both
  // stream loops below.
  const size_t stream_count = std::min<size_t>(source.language_codes.size(), SubpictureSource::kSubstreamCount);
  // At most one of these two is expected to be set; a null one switches off the parts of the
  // output that belong to its kind.
  const auto* matroska = dynamic_cast<const MatroskaSource*>(&source);
  const auto* title = dynamic_cast<const DvdTitleSource*>(&source);
  int64_t total_size = 0;
  for (const FileEntry& file : source.files()) total_size += file.size;
  if (options.json) {
    nlohmann::json out;
    // Made an array at once: a JSON value that is only declared is null and would be printed as
    // null, not as [], if the loop added nothing.
    out["files"] = nlohmann::json::array();
    for (const FileEntry& file : source.files()) out["files"].push_back({{"path", file.path}, {"size", file.size}});
    out["total_size"] = total_size;
    out["video"] = {{"width", source.video_width}, {"height", source.video_height}, {"fps", source.frame_rate}};
    // The key is left out when the aspect is unknown. "audio" below follows the same rule: no key
    // without a presentation, but an empty array when the IFO lists no streams.
    if (aspect != nullptr) out["video"]["aspect"] = aspect;
    if (presentation) {
      out["audio"] = nlohmann::json::array();
      for (size_t n = 0; n < presentation->audio.size(); ++n) {
        const AudioStreamAttributes& audio = presentation->audio[n];
        // A stream without a language code is not looked up in the table; its code and its name
        // are both empty text.
        out["audio"].push_back(
            {{"index", n},
             {"code", code_text(audio.language_code)},
             {"name", audio.language_code == 0
                          ? ""
                          : kLanguageTable[static_cast<size_t>(find_language(audio.language_code))].name},
             {"coding", audio_coding_name(audio.coding)},
             {"channels", audio.channels}});
      }
    }
    out["palette"] = nlohmann::json::array();
    for (uint32_t color : source.picture_palette()) out["palette"].push_back(color_text(color));
    out["programs"] = programs_json(title);
    out["titles"] = titles_json(loaded.disc_titles);
    const int longest = longest_title(loaded.disc_titles);
    out["main_feature"] = longest > 0 ? nlohmann::json(longest) : nlohmann::json(nullptr);
    out["titles_problem"] =
        loaded.disc_titles_problem ? nlohmann::json(loaded.disc_titles_problem->message()) : nlohmann::json(nullptr);
    out["streams"] = nlohmann::json::array();
    for (size_t k = 0; k < stream_count; ++k) {
      // k is the position in the source's language list, and the units are stored by substream.
      // The two can differ, so entries must be indexed with the translated number and not with k.
      const int substream = source.substream_of_language(static_cast<int>(k));
      out["streams"].push_back({{"index", k},
                                {"code", code_text(source.language_codes[k])},
                                {"name", source.language_text(static_cast<int>(k))},
                                {"substream", substream},
                                {"units", source.entries[static_cast<size_t>(substream)].size()}});
      // back() is the object pushed just above. The track is taken by the same k, which relies on
      // the tracks standing in the order of language_codes.
      if (matroska != nullptr) out["streams"].back()["track"] = track_json(matroska->tracks()[k]);
    }
    if (matroska != nullptr) out["palette_known"] = matroska->palette_known();
    out["indexed"] = loaded.ready();
    // A container read only in part: where it is damaged and what was kept.
    out["damaged"] = loaded.damage ? nlohmann::json{{"file", loaded.damage->file},
                                                    {"offset", loaded.damage->offset},
                                                    {"what", loaded.damage->what},
                                                    {"message", describe_damage(*loaded.damage, source)}}
                                   : nlohmann::json(nullptr);
    out["kind"] = source_kind_name(loaded.kind);
    // These keys exist for VOB sources only. A null "ifo" means none was found, and a null
    // "ifo_problem" that there is nothing to report about it.
    if (vob) {
      out["ifo"] = loaded.ifo_path.empty() ? nlohmann::json(nullptr) : nlohmann::json(loaded.ifo_path);
      out["ifo_problem"] = loaded.ifo_problem ? nlohmann::json(loaded.ifo_problem->message()) : nlohmann::json(nullptr);
      out["video_probed"] = loaded.video_probed;
    }
    // A file name need not be UTF-8 (Latin-1 names are common): such bytes become U+FFFD.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    if (loaded.damage) set_exit_status(1);  // load_source said why on stderr
    // The object already holds these messages; they are reported once more here, after it has been
    // written, so that stdout carries nothing but JSON.
    if (vob && loaded.ifo_problem) report_failure("info", loaded.ifo_problem->message());
    if (loaded.disc_titles_problem) report_failure("info", loaded.disc_titles_problem->message());
    return;
  }
  for (const FileEntry& file : source.files())
    std::printf("%-60s %14lld bytes\n", file.path.c_str(), static_cast<long long>(file.size));
  std::printf("%d file(s), %lld bytes in all\n", static_cast<int>(source.files().size()),
              static_cast<long long>(total_size));
  print_titles(loaded);
  if (!vob) {
    std::printf("Source:  %s (languages, palette and units are in the file)\n", source_kind_name(loaded.kind));
    if (loaded.damage) std::printf("Damaged: %s\n", describe_damage(*loaded.damage, source).c_str());
  } else if (loaded.ifo_path.empty()) {
    std::printf("IFO:     none found\n");
  } else {
    // "See below" points to the failure line that the end of this function prints for ifo_problem.
    std::printf("IFO:     %s%s\n", loaded.ifo_path.c_str(), loaded.ifo_problem ? " (damaged: see below)" : "");
  }
  if (source.video_width > 0 && source.video_height > 0) {
    // The optional parts are %s fields filled with "" when they do not apply, so one format serves
    // with and without an aspect or the note on where the size came from.
    std::printf("Video:   %d x %d, %.3f fps%s%s%s\n", source.video_width, source.video_height, source.frame_rate,
                aspect != nullptr ? ", display aspect " : "", aspect != nullptr ? aspect : "",
                vob && loaded.video_probed ? " (from the VOB's sequence header)" : "");
  } else {
    std::printf("Video:   unknown (no video sequence header found)\n");
  }
  if (vob && loaded.ifo_path.empty()) {
    // Only the IFO holds a title's palette: zeros printed as colours would mislead.
    std::printf("Palette: unknown without the IFO\n");
  } else {
    std::printf("Palette:");
    const SubpictureSource::Palette& palette = source.picture_palette();
    for (size_t i = 0; i < palette.size(); ++i) {
      std::printf("%s%s", i == 8 ? "\n         " : " ", color_text(palette[i]).c_str());
    }
    std::printf("\n");
  }
  // load_source was told not to give this note, so it is printed here, indented beneath the
  // palette it explains; an empty text means there is nothing to add.
  const std::string palette_note = missing_palette_note(loaded);
  if (!palette_note.empty()) std::printf("         (%s)\n", palette_note.c_str());
  if (presentation) {
    std::printf("Audio:   %zu\n", presentation->audio.size());
    for (size_t n = 0; n < presentation->audio.size(); ++n) {
      const AudioStreamAttributes& audio = presentation->audio[n];
      const std::string code = code_text(audio.language_code);
      std::printf(
          "  %2zu  %-2s  %-20s %s, %d ch\n", n, code.empty() ? "--" : code.c_str(),
          audio.language_code == 0 ? "" : kLanguageTable[static_cast<size_t>(find_language(audio.language_code))].name,
          audio_coding_name(audio.coding), audio.channels);
    }
  }
  print_programs(title);
  std::printf("Streams: %zu\n", stream_count);
  for (size_t k = 0; k < stream_count; ++k) {
    const std::string code = code_text(source.language_codes[k]);
    const int substream = source.substream_of_language(static_cast<int>(k));
    // DVD numbers its subpicture streams from 0x20, so substream 3 is shown as 0x23, the id that
    // other DVD tools use.
    std::printf("  %2zu  %-2s  %-20s substream %2d (0x%02X) %6zu unit(s)\n", k, code.empty() ? "--" : code.c_str(),
                source.language_text(static_cast<int>(k)), substream, 0x20 + substream,
                source.entries[static_cast<size_t>(substream)].size());
    if (matroska != nullptr) {
      const MatroskaTrack& track = matroska->tracks()[k];
      // The quotes are separate fields, so that a track without a name gets neither them nor the
      // comma before them. The flags are tested together first, since the single tests would hide
      // one of them when both are set.
      std::printf("      track %llu, language %s%s%s%s%s\n", static_cast<unsigned long long>(track.number),
                  track.language.c_str(), track.name.empty() ? "" : ", \"", track.name.c_str(),
                  track.name.empty() ? "" : "\"",
                  track.forced_flag && track.default_flag ? ", forced, default"
                  : track.forced_flag                     ? ", forced"
                  : track.default_flag                    ? ", default"
                                                          : "");
    }
  }
  if (vob) {
    if (loaded.ready()) {
      std::printf("Index:   %s (loaded)\n", loaded.index_path.c_str());
    } else if (loaded.index_state == IndexState::kRefused) {
      // require_index is called only for the text of its error, so the reason reads the same as in
      // commands that need the index.
      std::printf("Index:   not loaded: %s\n", require_index(loaded).error().message().c_str());
    } else {
      std::printf("Index:   none loaded from %s (build it with norvix index)\n", loaded.index_path.c_str());
    }
  }
  if (loaded.damage) set_exit_status(1);  // load_source said why on stderr
  // What info could not learn: the languages and palette without a sound IFO.
  if (vob && loaded.ifo_problem) {
    // stdout is buffered and stderr is not: without the flush, the error could appear ahead of the
    // lines it refers to when both go to the same place.
    std::fflush(stdout);
    // A copy, because the loaded source is const and the advice about --ifo is added only when no
    // IFO was found; a damaged one is reported as it stands.
    Error problem = *loaded.ifo_problem;
    if (loaded.ifo_path.empty()) problem.what += "; give one with --ifo PATH";
    report_failure("info", problem.message());
  }
  if (loaded.disc_titles_problem) {
    std::fflush(stdout);
    report_failure("info", loaded.disc_titles_problem->message());
  }
}
}  // namespace

// The parser keeps references to the option fields and uses them after this function has returned.
// The callback holds its own share of the pointer, which keeps the fields alive until the command
// has run.
void add_info_command(CLI::App& app) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand("info", "Show the files of a source and what is known about its subtitles");
  cmd->add_flag("--json", options->json, "Print one JSON object");
  add_source_options(cmd, &options->source);
  cmd->footer(
      "Exit status 1 when the source cannot be opened, and also when a VOB source has no IFO or a damaged one: "
      "what the VOB files and the index say is printed first, then one line on stderr naming the IFO and what is "
      "wrong with it. Likewise for a container that loads only in part (cut short, or damaged inside): what it "
      "kept is printed, with a Damaged line (\"damaged\" in --json) saying where it stops and what was lost. A disc "
      "(a VIDEO_TS folder, or VOB files beside its VIDEO_TS.IFO) has its titles listed first as a player's title menu "
      "lists them (\"titles\" in --json): number, duration (its cells' playback times), chapters, title set, audio "
      "and subtitle languages; a title whose title set or chain is missing or damaged says what is wrong. A title "
      "table that cannot be read is an exit status of 1 too.");
  cmd->callback([options] { run_info(*options); });
}

}  // namespace norvix::cli
