// norvix export: the subtitles of one stream or of all streams as a VobSub pair, a Matroska
// file or a GIF container.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/export_options.h"
#include "cli/output_target.h"
#include "cli/progress.h"
#include "cli/source_loader.h"
#include "cli/usage.h"
#include "mux/export_outcome.h"
#include "mux/subtitle_export.h"

namespace norvix::cli {
namespace {

void fail(const std::string& message) { report_failure("export", message); }

// The formats this build writes, as messages and help list them.
#if NORVIX_CLI_OCR
constexpr const char* kNamedFormats =
    "OUT.idx (with OUT.sub), OUT.mks or OUT.mkv, OUT.gif, or OUT.srt, OUT.vtt or OUT.ass";
constexpr const char* kFormatWords = "vobsub, mkv, gif, srt, vtt or ass";
constexpr const char* kFormatList = "vobsub, mkv, gif, srt, vtt, ass";
constexpr const char* kOutputHelp =
    "The file to write: OUT.idx (with OUT.sub beside it), OUT.mks or OUT.mkv, OUT.gif; text read by OCR: OUT.srt, "
    "OUT.vtt, OUT.ass (with --all OUT.LANG.srt per language)";
constexpr const char* kCommandHelp =
    "Write the subtitles of one stream, or of all, as a VobSub pair, a Matroska file or a GIF container, or as text "
    "read by OCR (SRT, WebVTT, ASS)";
#else
constexpr const char* kCommandHelp =
    "Write the subtitles of one stream, or of all, as a VobSub pair, a Matroska file or a GIF container";
constexpr const char* kNamedFormats = "OUT.idx (with OUT.sub), OUT.mks or OUT.mkv, or OUT.gif";
constexpr const char* kFormatWords = "vobsub, mkv or gif";
constexpr const char* kFormatList = "vobsub, mkv, gif";
constexpr const char* kOutputHelp = "The file to write: OUT.idx (with OUT.sub beside it), OUT.mks or OUT.mkv, OUT.gif";
#endif

// Each stream written as index --json lists a title's: its language (null when none of the
// title's shows it), code, name, substream and the units written of it.
nlohmann::json written_streams_json(const SubpictureSource& source, const std::vector<mux::ExportedStream>& streams) {
  nlohmann::json list = nlohmann::json::array();
  for (const mux::ExportedStream& stream : streams) {
    const bool known = stream.language >= 0;
    list.push_back({{"stream", known ? nlohmann::json(stream.language) : nlohmann::json()},
                    {"code", language_code_letters(stream.code)},
                    {"name", known ? source.language_text(stream.language) : std::string()},
                    {"substream", stream.substream},
                    {"units", stream.units}});
  }
  return list;
}

void run_export(const ExportOptions& options) {
  // A name of no known kind would be a file of one kind named as another: refused, unless
  // --format says what to write.
  std::optional<mux::ExportFormat> format =
      options.format.empty() ? mux::format_of_name(options.output) : mux::format_named(options.format);
  // A build without the recogniser knows the text names only to say where they are written.
  if (format && mux::is_text_format(*format)) {
    if (!text_export_built()) return run_text_export(options, *format);
  } else if (!options.ocr_lang.empty() || !options.ocr_words.empty() || options.jobs != 0) {
    throw UsageError(std::string(!options.ocr_lang.empty()    ? "--ocr-lang"
                                 : !options.ocr_words.empty() ? "--ocr-words"
                                                              : "--jobs") +
                     " is for a text export (.srt, .vtt, .ass), which reads the pictures");
  }
  if (!format && options.format.empty()) {
    throw UsageError(options.output + ": no format of that extension; name the output " + kNamedFormats +
                     ", or give --format " + kFormatWords);
  }
  if (!format) throw UsageError("--format " + options.format + ": not one of " + kFormatList);
  if (mux::is_text_format(*format)) return run_text_export(options, *format);
  const mux::ExportTargets targets = mux::export_targets(options.output, *format);
  Result<LoadedSource> opened = load_source(options.source);
  if (!opened) return fail(opened.error().message());
  LoadedSource& loaded = *opened;
  if (Status indexed = require_index(loaded); !indexed.ok()) return fail(indexed.error().message());
  SubpictureSource& source = *loaded.source;
  if (const std::string refusal = export_refusal({targets.main, targets.data}, loaded, options.all); !refusal.empty())
    return fail(refusal);
  const int first = options.all ? 0 : source.selected_substream();
  const size_t total = mux::units_to_export(source, options.all);

  for (const std::string* target : {&targets.main, &targets.data}) {
    if (!target->empty()) remove_abandoned_files("export", *target);
  }
  // Every file goes to a file of its own beside its target, which takes the target's place only
  // when the export ran to its end: Ctrl-C leaves the old files as they were.
  source.progress = show_progress;
  start_progress(static_cast<double>(total), 1, "subtitles/s");
  mux::ExportRequest request{options.output, *format, options.all, options.forced_only};
  Result<mux::ExportReport> written = mux::export_subtitles(source, request);
  end_progress();
  if (!written) return fail(written.error().message());
  const mux::ExportReport& report = *written;
  // A Ctrl-C after the last report, while the files took their places, stops nothing.
  if (report.stopped || (!report.committed && progress_interrupted())) {
    report_stopped("export", mux::stopped_text(targets));
    return;
  }
  for (const mux::LeftOutUnit& unit : report.left_out) {
    report_warning("export", mux::left_out_unit_text(unit, loaded.source_path));
  }
  if (!report.committed) return fail(mux::not_written_text(report, total, loaded.source_path, options.all, first));
  if (options.json) {
    nlohmann::json files = nlohmann::json::array();
    for (const std::string* target : {&targets.main, &targets.data}) {
      if (!target->empty()) files.push_back(*target);
    }
    const nlohmann::json result = {{"files", files},
                                   {"format", mux::format_title(*format)},
                                   {"units", report.exported},
                                   {"streams", report.streams},
                                   {"languages", written_streams_json(source, report.written_streams)},
                                   {"left_out", report.left_out.size()}};
    std::cout << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    std::printf("%s: %zu subtitle(s) in %zu stream(s)\n", mux::targets_text(targets).c_str(), report.exported,
                report.streams);
  }
  if (!report.left_out.empty()) report_warning("export", mux::left_out_text(report, total));
}
}  // namespace

void add_export_command(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* cmd = app.add_subcommand("export", kCommandHelp);
  add_output_option(cmd, &options->output, kOutputHelp);
  cmd->add_option("--format", options->format,
                  std::string(kFormatWords) + " (default: by the output's extension, which must then be one of these)");
  CLI::Option* all =
      cmd->add_flag("--all", options->all, "Every stream that has a language code (default: the one of --stream)");
  cmd->add_flag("--forced-only", options->forced_only,
                "Only the forced subtitles (those shown even with subtitles off)");
  cmd->add_flag("--json", options->json,
                "Print what was written as one JSON object: {\"files\",\"format\",\"units\",\"streams\",\"languages\":"
                "[{\"stream\",\"code\",\"name\",\"substream\",\"units\"}],\"left_out\"}");
  cmd->add_option("--ocr-lang", options->ocr_lang,
                  "Text export: the recogniser's languages, CODE[+CODE] (eng, deu+eng; default: by each stream's "
                  "language, en is eng, de deu, fr fra)")
      ->type_name("CODE[+CODE]")
      ->check([](const std::string& value) {
        return text_languages_valid(value) ? std::string() : value + ": not CODE[+CODE] of the recogniser's languages";
      });
  cmd->add_option("--ocr-words", options->ocr_words,
                  "Text export: a file of words the recogniser is to know (names), one a line")
      ->type_name("FILE")
      ->transform(native_path());
  cmd->add_option("--jobs", options->jobs, "Text export: recognise on N threads (default: one per core)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  // A build without the recogniser keeps them out of the help; a text name says why it is refused.
  if (!built_with(Needs::kOcr)) {
    for (const char* name : {"--ocr-lang", "--ocr-words", "--jobs"}) cmd->get_option(name)->group("");
  }
  add_source_options(cmd, &options->source, true);
  cmd->get_option("--stream")->excludes(all);
  cmd->get_option("--lang")->excludes(all);
  cmd->get_option("--substream")->excludes(all);
  add_progress_options(cmd);
  cmd->callback([options] { run_export(*options); });
}

}  // namespace norvix::cli
