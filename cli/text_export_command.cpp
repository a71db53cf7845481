// norvix export to SRT, WebVTT or ASS: the pictures read by OCR, where this build has the
// recogniser; elsewhere one line that says which build has it.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/export_options.h"
#include "cli/output_target.h"
#include "cli/progress.h"
#include "cli/source_loader.h"
#include "mux/export_outcome.h"
#include "source/common/ticks.h"

#if NORVIX_CLI_OCR
#include "cli/text_loader.h"
#include "text/ocr_language.h"
#include "text/text_export.h"
#endif

namespace norvix::cli {

// Accepts names joined by '+', where each name starts with a lower-case letter and goes on with
// letters or underscores: "eng+chi_sim" passes, while "+eng", "eng++deu", "Eng" and "_x" fail.
bool text_languages_valid(const std::string& languages) {
  bool in_name = false;  // a name has begun and has a letter
  for (char c : languages) {
    if (c == '+') {
      if (!in_name) return false;
      in_name = false;
    } else if ((c >= 'a' && c <= 'z') || (c == '_' && in_name)) {
      in_name = true;
    } else {
      return false;
    }
  }
  // False for an empty string and after a trailing '+', because in both cases no name has begun
  // since the last separator.
  return in_name;
}

#if NORVIX_CLI_OCR
namespace {

constexpr const char* kRecognising = "Recognising text...";

// Returns void, so a caller that also returns void can report and leave in one statement, `return
// fail(...)`.
void fail(const std::string& message) { report_failure("export", message); }

// Anything other than WebVTT and ASS becomes SRT, so a further text format needs its own case here
// or it is written as SRT.
text::TextFormat text_format_of(mux::ExportFormat format) {
  switch (format) {
    case mux::ExportFormat::kWebVtt:
      return text::TextFormat::kWebVtt;
    case mux::ExportFormat::kAss:
      return text::TextFormat::kAss;
    default:
      return text::TextFormat::kSrt;
  }
}

std::string files_text(const std::vector<text::TextStreamTarget>& targets) {
  std::string text;
  for (const text::TextStreamTarget& target : targets) text += (text.empty() ? "" : ", ") + target.path;
  return text;
}

// "substream 1 (de)", for messages about one stream.
std::string stream_text(const text::TextStreamTarget& target) {
  // A code without printable letters gives an empty string, and the parentheses are then left out:
  // "substream 1".
  const std::string letters = language_code_letters(target.code);
  return "substream " + std::to_string(target.substream) + (letters.empty() ? "" : " (" + letters + ")");
}

}  // namespace

bool text_export_built() { return true; }

// Works in stages that must keep their order: open the source, require its index, load the text
// module, work out the output paths, check them, recognise and write, then report per stream and
// in total. Each failure before the recognition returns before export_text is called.
void run_text_export(const ExportOptions& options, mux::ExportFormat format) {
  Result<LoadedSource> opened = load_source(options.source);
  if (!opened) return fail(opened.error().message());
  LoadedSource& loaded = *opened;
  if (Status indexed = require_index(loaded); !indexed.ok()) return fail(indexed.error().message());
  SubpictureSource& source = *loaded.source;
  // libtesseract comes with the module: no other command loads it.
  Result<const text::TextFunctions*> text_module = load_text();
  if (!text_module) return fail(text_module.error().message());
  const text::TextFunctions& functions = **text_module;

  text::TextExportRequest request;
  request.path = options.output;
  request.format = text_format_of(format);
  request.all_languages = options.all;
  request.forced_only = options.forced_only;
  request.ocr_languages = options.ocr_lang;
  request.words_path = options.ocr_words;
  request.jobs = options.jobs;
  // The targets are worked out first because their paths feed the refusal check, the warnings and
  // the messages after the export.
  const std::vector<text::TextStreamTarget> targets = functions.export_targets(source, request);
  std::vector<std::string> outputs;
  for (const text::TextStreamTarget& target : targets) outputs.push_back(target.path);
  // Comes before remove_abandoned_files and the export, so a refused output is turned down before
  // either of them is given its path.
  if (const std::string refusal = export_refusal(outputs, loaded, options.all); !refusal.empty()) return fail(refusal);
  // Counts without regard to --forced-only, which is not passed in.
  const size_t total = mux::units_to_export(source, options.all);
  for (const text::TextStreamTarget& target : targets) {
    if (target.fallback) {
      report_warning("export", loaded.source_path + ": " + stream_text(target) +
                                   ": no recognition language is known for its language; read as " +
                                   text::kFallbackOcrLanguage + " (give --ocr-lang for another)");
    }
    remove_abandoned_files("export", target.path);
  }

  // Nothing is written until every stream is recognised; each file then takes its target's
  // place only when complete: Ctrl-C leaves the old files as they were.
  start_progress(static_cast<double>(total), 1, "subtitles/s");
  // The callback turns the count into a fraction, 30 of 120 giving 0.25, and reports 0 when there
  // is nothing to do rather than dividing by zero. What show_progress returns is handed back to
  // export_text.
  Result<text::TextExportReport> exported = functions.export_text(source, request, [](size_t done, size_t all) {
    return show_progress(kRecognising, all == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(all), false);
  });
  // Read once, so that the "Saved" line and the stop check below act on the same answer even if
  // Ctrl-C arrives between them.
  const bool interrupted = progress_interrupted();
  if (exported && !exported->stopped && !interrupted && exported->events > 0) {
    show_progress((std::string("Saved ") + mux::format_title(format)).c_str(), 1.0f, true);
  }
  // The progress display is closed on every outcome, and before any failure or warning is printed.
  end_progress();
  if (!exported) return fail(exported.error().message());
  const text::TextExportReport& report = *exported;
  // An interrupt with no events counts as a stop, not as a source without text. One that came when
  // the export had already finished with events falls through to the normal report, because the
  // files are then written.
  if (report.stopped || (interrupted && report.events == 0)) {
    report_stopped("export",
                   "stopped; " + files_text(targets) + (targets.size() == 1 ? " is as it was" : " are as they were"));
    return;
  }

  size_t left_out = 0;
  // Filled in a pass of its own because the next loop asks whether any stream was written. In a
  // single pass, a stream without text that comes before the first written one would get no
  // warning.
  std::vector<text::TextStreamTarget> written;
  for (const text::TextStreamWritten& stream : report.streams) {
    if (stream.written) written.push_back(stream.target);
  }
  for (const text::TextStreamWritten& stream : report.streams) {
    for (const text::LeftOutText& unit : stream.left_out) {
      // Repacked as mux's own type so that left_out_unit_text can word it; the start goes from
      // ticks to milliseconds on the way.
      mux::LeftOutUnit described{stream.target.substream, static_cast<int>(unit.entry), floor_ms(unit.start_ticks),
                                 unit.reason};
      report_warning("export", mux::left_out_unit_text(described, loaded.source_path));
    }
    // Adds up the units of every stream, written or not, for the closing warning and the JSON.
    left_out += stream.left_out.size();
    // Beside the files written, a stream without text is named; when none was, the failure says it.
    if (!stream.written && !written.empty() && stream.units > 0) {
      report_warning("export", stream.target.path + ": no text in " + stream_text(stream.target) + "; not written");
    }
  }
  // An export that wrote no file is a failure, not an empty success. With --forced-only the
  // message gives no number, since `total` is not a count of forced units.
  if (written.empty()) {
    const std::string what = options.forced_only
                                 ? "no forced subtitle unit yielded text"
                                 : "none of the " + std::to_string(total) + " subtitle unit(s) yielded text";
    return fail(loaded.source_path + ": " + what + "; " + files_text(targets) +
                (targets.size() == 1 ? " was not written" : " were not written"));
  }
  // "files" holds just the paths written, while "languages" has an entry for every stream, with a
  // null "file" where none was written.
  if (options.json) {
    nlohmann::json files = nlohmann::json::array();
    nlohmann::json languages = nlohmann::json::array();
    for (const text::TextStreamWritten& stream : report.streams) {
      if (stream.written) files.push_back(stream.target.path);
      // A negative language means the stream maps to no language of the title: "stream" is then
      // null and "name" empty, and language_text is not called with the negative index.
      const bool known = stream.target.language >= 0;
      languages.push_back({{"stream", known ? nlohmann::json(stream.target.language) : nlohmann::json()},
                           {"code", language_code_letters(stream.target.code)},
                           {"name", known ? source.language_text(stream.target.language) : std::string()},
                           {"substream", stream.target.substream},
                           {"units", stream.events},
                           {"file", stream.written ? nlohmann::json(stream.target.path) : nlohmann::json()},
                           {"ocr_lang", stream.target.ocr_languages}});
    }
    const nlohmann::json result = {{"files", files},         {"format", mux::format_title(format)},
                                   {"units", report.events}, {"streams", written.size()},
                                   {"languages", languages}, {"left_out", left_out}};
    // With the replace handler, bytes in a path or name that are not valid UTF-8 come out as the
    // replacement character; the default handler would throw here, after the files were written.
    std::cout << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    std::printf("%s: %zu subtitle(s) in %zu stream(s)\n", files_text(written).c_str(), report.events, written.size());
  }
  if (left_out > 0) {
    report_warning("export", std::to_string(left_out) + " of " + std::to_string(total) +
                                 " subtitle unit(s) yielded no text and were left out of " + files_text(written));
  }
}

#else

// This branch defines the same two functions as the other, so callers link in either build and can
// ask which one they have.
bool text_export_built() { return false; }

// Reports the failure straight away, without opening the source.
void run_text_export(const ExportOptions& options, mux::ExportFormat /*format*/) {
  report_failure("export", options.output + ": text export is " + not_built_text(Needs::kOcr));
}

#endif

}  // namespace norvix::cli
