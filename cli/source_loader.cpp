/*
 * Opens the subtitle source a command was given, selects a language in it and explains what went
 * wrong if that fails. add_source_options ties the command line to a SourceOptions; load_source
 * later turns it into a request, opens it, then settles the language and checks the video size
 * before handing out the result. The remaining functions take that LoadedSource and tell whether a
 * palette is known, whether the index is ready and whether an output path names one of the inputs.
 * Problems that still allow work are reported as warnings, while the others come back as errors.
 */
#include "cli/source_loader.h"

#include <cctype>
#include <cstdio>

#include "cli/commands.h"
#include "cli/nearest_word.h"
#include "cli/output_target.h"
#include "source/matroska/matroska_source.h"
#include "source/vobsub/vobsub_source.h"
#include "platform/file.h"
#include "source/common/load_damage.h"

namespace norvix::cli {

// The options are bound by reference and filled in when the parser runs, so `options` must outlive
// the parse. `with_stream` adds the three options that select a language or a substream.
void add_source_options(CLI::App* cmd, SourceOptions* options, bool with_stream) {
  // Kept for load_source, whose warnings carry the name of the command.
  options->command = cmd->get_name();
  cmd->add_option("SOURCE", options->files,
                  "VOB files of a title (the IFO and the rest of the sequence are found), a VIDEO_TS folder or one "
                  "of its IFO files (its first title), or one GIF container, VobSub pair (NAME.idx or NAME.sub) or "
                  "Matroska file (.mkv, .mks, .webm)")
      ->required()
      ->transform(native_path());
  cmd->add_option("--ifo", options->ifo,
                  "The title set's IFO file, instead of searching beside the first VOB; for a Matroska file whose "
                  "tracks carry no palette, or a VobSub pair whose index gives none, the IFO that gives it")
      ->transform(native_path());
  cmd->add_flag("--no-sequence", options->no_sequence,
                "Take the VOB files as given; do not add the files that follow them");
  // The pointer is kept so that --main-feature can exclude this option; both decide which title is
  // opened.
  CLI::Option* title =
      cmd->add_option("--title", options->title,
                      "Title N of the disc (VIDEO_TS.IFO's title table, in the folder or beside the VOB files; norvix "
                      "info lists them): its units on the title's own timeline, its cells in the order a player "
                      "plays them; without it, the VOB files' own order")
          ->check(CLI::Range(1, 99));
  cmd->add_flag("--main-feature", options->main_feature,
                "The disc's main feature instead of --title N: its longest title (of titles of equal duration the "
                "lowest-numbered); a title whose title set or chain is missing or damaged is never picked")
      ->excludes(title);
  if (with_stream) {
    // --lang, --stream and --substream exclude one another, so select_language finds at most one
    // of them set by the command line.
    CLI::Option* lang = cmd->add_option("--lang", options->lang,
                                        "Subtitle language by its code or name in the title (en, Espanol; any case)");
    CLI::Option* stream =
        cmd->add_option(
               "--stream", options->stream,
               "Subtitle language N of the title (0 is the first, as norvix info lists them); default 0, or the one a "
               "VobSub index's langidx: selects")
            ->check(CLI::NonNegativeNumber)
            ->excludes(lang);
    cmd->add_option("--substream", options->substream,
                    "Physical subpicture substream 0 to 31 (id 0x20 + ID), whatever the map says")
        ->check(CLI::Range(0, 31))
        ->excludes(stream)
        ->excludes(lang);
  }
}

namespace {
// Works byte by byte. In the default C locale only ASCII letters match across case, so an accented
// letter in UTF-8 has to be given exactly as the name has it.
bool same_text_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string code_letters(uint16_t code) {
  // The first letter is in the high byte: 0x656E gives 0x65 'e' and 0x6E 'n', hence "en".
  const char letters[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), '\0'};
  // Both bytes must be printable ASCII above the space, otherwise the text is empty, as for code
  // 0. A byte from 0x80 up fails either way: as a signed char it is negative, as an unsigned one
  // it is not below 0x7F.
  return (letters[0] > ' ' && letters[1] > ' ' && letters[0] < 0x7F && letters[1] < 0x7F) ? std::string(letters)
                                                                                          : std::string();
}

// The language that --lang names: by its code first, then by its name; -1 for none.
int language_named(const SubpictureSource& source, const std::string& wanted) {
  const int count = static_cast<int>(source.language_codes.size());
  // Two passes, so a code match on a later language beats a name match on an earlier one. Within a
  // pass the lowest number wins.
  for (int k = 0; k < count; ++k) {
    if (same_text_ignoring_case(code_letters(source.language_codes[static_cast<size_t>(k)]), wanted)) return k;
  }
  for (int k = 0; k < count; ++k) {
    if (same_text_ignoring_case(source.language_text(k), wanted)) return k;
  }
  return -1;
}

// " (did you mean Deutsch?)" for the code or name of the title's that is nearest to `wanted`.
std::string nearest_language_text(const SubpictureSource& source, const std::string& wanted) {
  const size_t count = std::min<size_t>(source.language_codes.size(), SubpictureSource::kSubstreamCount);
  std::vector<std::string> words;
  for (size_t k = 0; k < count; ++k) {
    // Codes and names share one list, so a slip in either form can lead to a suggestion.
    words.push_back(code_letters(source.language_codes[k]));
    words.push_back(source.language_text(static_cast<int>(k)));
  }
  const std::string nearest = nearest_word(wanted, words);
  return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
}

// The substream the options ask for, selected; an error for a language the title lacks.
Result<int> select_language(const SourceOptions& options, LoadedSource& loaded) {
  SubpictureSource& source = *loaded.source;
  const int count = static_cast<int>(std::min<size_t>(source.language_codes.size(), SubpictureSource::kSubstreamCount));
  // A substream given outright bypasses the language map. The number returned is the language the
  // source then reports as selected.
  if (options.substream >= 0) {
    source.select_substream(options.substream);
    return source.selected_language();
  }
  // Holds only when neither --lang nor --stream is given.
  int language = source.default_language();
  if (!options.lang.empty()) {
    language = language_named(source, options.lang);
    if (language < 0) {
      return Error{loaded.source_path, -1,
                   "--lang " + options.lang + ": the title has no such language" +
                       nearest_language_text(source, options.lang) + "; its languages: " + language_list(source)};
    }
  } else if (options.stream >= 0) {
    language = options.stream;
    // Numbers start at 0: with 3 languages, 2 is the last one accepted, and 3 is refused with the
    // range "0 to 2". Without languages the message leaves out the range and the list.
    if (language >= count) {
      return Error{
          loaded.source_path, -1,
          "--stream " + std::to_string(language) + ": the title has " + std::to_string(count) + " language(s)" +
              (count > 0 ? " (0 to " + std::to_string(count - 1) + "): " + language_list(source) : std::string())};
    }
  }
  // A language number is not a substream number, so the source has to translate it before the
  // selection.
  source.select_substream(source.substream_of_language(language));
  return language;
}

// Frames are allocated from the video size: a size no DVD and no container of ours can
// state is refused before that.
Status check_video_size(const LoadedSource& loaded) {
  const SubpictureSource& source = *loaded.source;
  // 0 passes because it stands for an unknown size, which a command handles itself: render asks
  // for --size in that case. Negative sides are refused.
  auto fits = [](int32_t side) { return side >= 0 && side <= kMaxVideoSide; };
  if (fits(source.video_width) && fits(source.video_height)) return success();
  // If an index was loaded, the error names that file instead of the source.
  const std::string& from = loaded.index_state == IndexState::kLoaded ? loaded.index_path : loaded.source_path;
  return Error{from, -1,
               "video size " + std::to_string(source.video_width) + " x " + std::to_string(source.video_height) +
                   " is beyond " + std::to_string(kMaxVideoSide) + " x " + std::to_string(kMaxVideoSide) +
                   " (a damaged file?)"};
}
}  // namespace

// Makes code_letters, which is local to this file, available to the other commands.
std::string language_code_letters(uint16_t code) { return code_letters(code); }

std::string language_list(const SubpictureSource& source) {
  const size_t count = std::min<size_t>(source.language_codes.size(), SubpictureSource::kSubstreamCount);
  if (count == 0) return "none";
  std::string list;
  // An entry is number, code and name, as in "0 de Deutsch". A language with neither letters nor a
  // name appears as "1 --", so the user still sees the number that --stream takes.
  for (size_t k = 0; k < count; ++k) {
    const std::string code = code_letters(source.language_codes[k]);
    const std::string name = source.language_text(static_cast<int>(k));
    if (!list.empty()) list += ", ";
    list += std::to_string(k) + " " + (code.empty() ? "--" : code) + (name.empty() ? "" : " " + name);
  }
  return list;
}

// The steps depend on one another: the source must be open before a language can be looked up in
// it, and the size is checked before a caller can allocate frames from it.
Result<LoadedSource> load_source(const SourceOptions& options, ProgressCallback progress) {
  SourceRequest request;
  request.paths = options.files;
  request.ifo_path = options.ifo;
  request.follow_sequence = !options.no_sequence;
  request.load_index = options.load_index;
  request.title = options.title;
  request.main_feature = options.main_feature;
  request.progress = progress;
  Result<OpenedSource> opened = open_source(request);
  if (!opened) return opened.error();
  LoadedSource loaded;
  // The move fills the part inherited from OpenedSource. `language` belongs to LoadedSource and is
  // set after the selection below.
  static_cast<OpenedSource&>(loaded) = std::move(*opened);
  // Damage does not end the load; the user is told and work goes on with what was read.
  if (loaded.damage) report_warning(options.command.c_str(), describe_damage(*loaded.damage, *loaded.source));
  // An IFO problem is fatal only for a command that requires the IFO; otherwise it stays in the
  // result for the caller. The hint about --ifo is added only when no IFO path is known.
  if (options.require_ifo && loaded.ifo_problem) {
    Error problem = *loaded.ifo_problem;
    if (loaded.ifo_path.empty()) problem.what += "; give one with --ifo PATH";
    return problem;
  }
  Result<int> language = select_language(options, loaded);
  if (!language) return language.error();
  loaded.language = *language;
  NORVIX_TRY(check_video_size(loaded));
  const std::string note = missing_palette_note(loaded);
  // The note itself has no path, so the source is named here. A command that clears note_palette
  // can still get the text from missing_palette_note.
  if (options.note_palette && !note.empty()) report_warning(options.command.c_str(), loaded.source_path + ": " + note);
  return loaded;
}

// For a source that is neither Matroska nor VobSub both casts give null and the text is empty,
// which means there is nothing to report.
std::string missing_palette_note(const LoadedSource& loaded) {
  const auto* matroska = dynamic_cast<const MatroskaSource*>(loaded.source.get());
  const auto* pair = dynamic_cast<const VobSubSource*>(loaded.source.get());
  if (matroska != nullptr && !matroska->palette_known()) {
    return "no palette is known (the track carries none): drawn in greys chosen per unit; give the disc's IFO with "
           "--ifo PATH";
  }
  if (pair != nullptr && !pair->palette_known()) {
    return "no palette is known (the index gives none): drawn in greys chosen per unit; give the disc's IFO with "
           "--ifo PATH";
  }
  return std::string();
}

// The causes are tried from the clearest to the vaguest: no index file, an index with a recorded
// problem, and finally one that is not loaded for no stated reason.
Status require_index(const LoadedSource& loaded) {
  if (loaded.ready()) return success();
  const std::string remedy = "; make it with: norvix index " + loaded.source_path;
  if (loaded.index_state == IndexState::kMissing) {
    return Error{loaded.source_path, -1, "no index (" + loaded.index_path + ")" + remedy};
  }
  if (loaded.index_problem) {
    // A copy, since `loaded` is const and the message is extended below.
    Error reason = *loaded.index_problem;
    if (reason.file.empty()) reason.file = loaded.index_path;
    // With a folder at the index path, the advice to run norvix index is left off and the recorded
    // problem stands alone.
    const bool folder = platform::is_folder(loaded.index_path);
    reason.what += folder ? std::string() : "; run norvix index";
    return reason;
  }
  return Error{loaded.source_path, -1, "no index loaded" + remedy};
}

// Files are compared through platform::same_file, not by their text. The pointer returned refers
// to a path held by the source or by `loaded`, so use it before `loaded` is moved or destroyed;
// render makes this check ahead of its std::move.
const std::string* input_named_by(const std::string& output, const LoadedSource& loaded) {
  for (const FileEntry& file : loaded.source->files()) {
    if (platform::same_file(output, file.path)) return &file.path;
  }
  // Not every source has all of these paths; the ones it lacks are empty and must not be compared.
  for (const std::string* path : {&loaded.ifo_path, &loaded.index_path, &loaded.sub_path, &loaded.source_path}) {
    if (!path->empty() && platform::same_file(output, *path)) return path;
  }
  return nullptr;
}

}  // namespace norvix::cli
