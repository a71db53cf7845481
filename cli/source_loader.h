#pragma once
// Opening a SOURCE as the dialog does: VOB files with their IFO, sequence and index, or a
// GIF container.

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "source/subpicture_source.h"

namespace norvix::cli {

struct SourceOptions {
  std::vector<std::string> files;
  std::string ifo;          // empty: search beside the first file
  bool no_sequence = false; // take the files as given
  int stream = 0;            // a language of the title, through its stream map
  int substream = -1;        // 0..31: this physical substream instead
  bool load_index = true;   // false: leave the tables empty, as before indexing
};

struct LoadedSource {
  std::unique_ptr<SubpictureSource> source;
  std::string source_path;
  std::string ifo_path;
  std::string index_path;
  bool is_gif = false;
  bool indexed = false;
  std::string index_error;  // why an index file that is there did not load
};

void add_source_options(CLI::App* cmd, SourceOptions* options, bool with_stream = false);

// Opens the source; false with a one-line message naming the file and the problem.
bool load_source(const SourceOptions& options, LoadedSource* loaded, std::string* error,
                 ProgressCallback progress = nullptr);

// False, with the message, when a VOB source has no index yet (a GIF container needs none).
bool require_index(const LoadedSource& loaded, std::string* error);

// The input file (a VOB, the GIF, the IFO or the index) that `output` names, or nothing: an
// output must never be written over what the subtitles are read from.
const std::string* input_named_by(const std::string& output, const LoadedSource& loaded);

// The largest video side a source may state: an MPEG-2 sequence header has 12 bits for each,
// and so have the subpicture's display area coordinates. Larger sizes come only from damaged
// files, and frames are allocated from them; load_source refuses them.
constexpr int32_t kMaxVideoSide = 4095;

}  // namespace norvix::cli
