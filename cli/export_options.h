#pragma once
// What `norvix export` is asked to do: the options of its picture and text exports.

#include <string>
#include <vector>

#include "cli/source_loader.h"
#include "mux/export_format.h"

namespace norvix::cli {

struct ExportOptions {
  std::string output;
  std::string format;  // empty: by the output's extension
  bool all = false;
  bool forced_only = false;
  bool json = false;
  SourceOptions source;
  // The text export's recognition (SRT, WebVTT, ASS).
  std::string ocr_lang;   // empty: by each stream's language
  std::string ocr_words;  // empty: none
  unsigned jobs = 0;      // 0: one per core
};

// True for a value of --ocr-lang: one or more names of the recogniser's language data joined by
// '+' ("deu+eng", "chi_sim"), each of lower-case letters and '_' after the first letter.
bool text_languages_valid(const std::string& languages);

// True where this build writes text (the recogniser is linked).
bool text_export_built();

// Why an export to `outputs` cannot start: one of them is a file the subtitles are read from,
// or there is nothing to export (no units in the selected substream, or in any with `all`).
// Empty when it can.
std::string export_refusal(const std::vector<std::string>& outputs, const LoadedSource& loaded, bool all);

// The text export of `options` to `format` (a text format); the command's status and messages
// as the picture exports give them.
void run_text_export(const ExportOptions& options, mux::ExportFormat format);

}  // namespace norvix::cli
