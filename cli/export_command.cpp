// norvix export: the subtitles of one stream or of all streams as a GIF container.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/source_loader.h"
#include "gif/gif_subpicture_source.h"
#include "gif/gif_writer.h"
#include "platform/file.h"

namespace norvix::cli {
namespace {
struct ExportOptions {
  std::string output;
  bool all = false;
  bool forced_only = false;
  SourceOptions source;
};

void fail(const std::string& message) { report_failure("export", message); }

void run_export(const ExportOptions& options) {
  Result<LoadedSource> opened = load_source(options.source);
  if (!opened) return fail(opened.error().message());
  LoadedSource& loaded = *opened;
  if (Status indexed = require_index(loaded); !indexed.ok()) return fail(indexed.error().message());
  SubpictureSource& source = *loaded.source;
  // Writing over a file that is being read would destroy the subtitles while they are exported.
  if (const std::string* input = input_named_by(options.output, loaded)) {
    return fail(options.output + ": this is the file the subtitles are read from (" + *input +
                "); choose another output file");
  }
  const int first = options.all ? 0 : source.selected_stream();
  const int last = options.all ? static_cast<int>(source.language_codes.size()) : first + 1;
  size_t total = 0;
  for (int k = first; k < last && k < SubpictureSource::kStreamCount; ++k) {
    total += source.entries[static_cast<size_t>(options.all ? source.substream_of_language(k) : k)].size();
  }
  if (total == 0) {
    return fail(loaded.source_path + (options.all ? std::string(": no subtitle units in any stream")
                                                  : ": stream " + std::to_string(first) + " has no subtitle units"));
  }

  // The export goes to a file of its own beside the output, which replaces the output only when
  // the export ran to its end: Ctrl-C leaves the old output as it was.
  platform::StagedFile staged(options.output);
  if (Status made = staged.create(); !made.ok()) return fail(made.error().message());
  const std::string staging = staged.path();
  source.progress = show_progress;
  start_progress(static_cast<double>(total), 1, "subtitles/s");
  Result<GifExportReport> written = save_gif(source, staging, options.all, options.forced_only);
  end_progress();
  if (!written) {
    staged.remove();
    Error error = written.error();
    error.file = options.output;  // the staging file is ours; the user knows the output
    return fail(error.message());
  }
  if (progress_interrupted()) {
    staged.remove();
    std::cerr << "norvix export: stopped; " << options.output << " is as it was\n";
    set_exit_status(kInterruptedStatus);
    return;
  }
  const GifExportReport& report = *written;
  for (const SkippedUnit& unit : report.skipped) {
    std::cerr << "norvix export: " << loaded.source_path << ": stream " << unit.stream << ", unit " << unit.index
              << " (at " << unit.start_ms << " ms) cannot be decoded; left out\n";
  }
  if (report.exported == 0) {
    // An empty container must not take the place of a good one.
    staged.remove();
    if (!report.skipped.empty()) {
      return fail(loaded.source_path + ": none of the " + std::to_string(total) +
                  " subtitle unit(s) could be decoded; " + options.output + " was not written");
    }
    return fail(loaded.source_path + ": no forced subtitles" + (options.all ? std::string(" in any stream") : " in stream " + std::to_string(first)) +
                "; " + options.output + " was not written");
  }
  // What the file holds, read back as a source would read it; closed again before it moves.
  size_t exported = 0;
  size_t languages = 0;
  {
    GifSubpictureSource check(staging, 0, nullptr);
    for (const auto& list : check.entries) exported += list.size();
    languages = check.language_codes.size();
  }
  if (Status moved = staged.move_to_target(); !moved.ok()) return fail(moved.error().message());
  std::printf("%s: %zu subtitle(s) in %zu stream(s)\n", options.output.c_str(), exported, languages);
  if (!report.skipped.empty()) {
    std::cerr << "norvix export: " << skipped_units_text(report, loaded.source_path, options.output) << "\n";
  }
}
}  // namespace

void add_export_command(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* cmd = app.add_subcommand("export", "Write the subtitles of one stream, or of all, to a GIF container");
  cmd->add_option("-o,--output", options->output, "The GIF container to write")->required();
  CLI::Option* all = cmd->add_flag("--all", options->all, "Every stream that has a language code (default: the one of --stream)");
  cmd->add_flag("--forced-only", options->forced_only, "Only the forced subtitles (those shown even with subtitles off)");
  add_source_options(cmd, &options->source, true);
  cmd->get_option("--stream")->excludes(all);
  cmd->get_option("--lang")->excludes(all);
  cmd->callback([options] { run_export(*options); });
}

}  // namespace norvix::cli
