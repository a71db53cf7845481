#pragma once
// SOURCE on the command line: opened by the one source opener, as the dialog and the filter
// open it, with the language chosen by --lang, --stream or --substream.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "source/opener/source_opener.h"

namespace norvix::cli {

struct SourceOptions {
  std::vector<std::string> files;
  std::string ifo;            // empty: search beside the first file
  bool no_sequence = false;   // take the files as given
  int stream = -1;            // a language of the title, through its stream map; -1: not given
  int substream = -1;         // 0..31: this physical substream instead
  std::string lang;           // a language code ("es") or name ("Espanol") of the title
  int title = 0;              // a VIDEO_TS folder's title; 0: its first
  bool main_feature = false;  // the disc's longest title instead
  bool load_index = true;     // false: leave the tables empty, as before indexing
  bool require_ifo = true;    // false: a VOB source without a sound IFO is still opened
  std::string command;        // the command's name, for the warning about a source read in part
  bool note_palette = true;   // say on stderr when a Matroska file gives no palette
};

struct LoadedSource : OpenedSource {
  // The language drawn: the one asked for, or the one showing the substream asked for (-1:
  // none does).
  int language = 0;
};

// SOURCE, --ifo, --no-sequence, --title or --main-feature; with `with_stream` also --lang,
// --stream and --substream.
void add_source_options(CLI::App* cmd, SourceOptions* options, bool with_stream = false);

// Opens the source and selects the language. The error is one line naming the file and the
// problem: no such file, no kind, a VOB source without its IFO or with a damaged one (unless
// `require_ifo` is off), a language the title does not have (the line lists the title's). A
// container that loaded only in part is opened with what it kept, and a warning says where
// it is damaged and what was lost.
Result<LoadedSource> load_source(const SourceOptions& options, ProgressCallback progress = nullptr);

// For a Matroska source whose tracks carry no palette (ffmpeg writes none) and no --ifo gave
// one: what is drawn instead and how to mend it. Empty otherwise.
std::string missing_palette_note(const LoadedSource& loaded);

// An error when a VOB source has no index yet, or one that does not load (a container
// needs none).
Status require_index(const LoadedSource& loaded);

// The two letters of a language code ("de"), or empty for a code of no printable letters.
std::string language_code_letters(uint16_t code);

// The languages of the title as "0 en English, 1 de Deutsch", or "none".
std::string language_list(const SubpictureSource& source);

// The input file (a VOB, the GIF, the IFO or the index) that `output` names, or nothing: an
// output must never be written over what the subtitles are read from.
const std::string* input_named_by(const std::string& output, const LoadedSource& loaded);

// The largest video side a source may state: an MPEG-2 sequence header has 12 bits for each,
// and so have the subpicture's display area coordinates. Larger sizes come only from damaged
// files, and frames are allocated from them; load_source refuses them.
constexpr int32_t kMaxVideoSide = 4095;

}  // namespace norvix::cli
