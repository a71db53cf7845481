// norvix index: builds the index file beside the first VOB file, with progress on stderr.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/index_builder.h"
#include "cli/progress.h"
#include "cli/source_loader.h"
#include "platform/file.h"

namespace norvix::cli {
namespace {
void run_index(SourceOptions options) {
  // Whatever an old index says, the new one is built from the VOB files and the IFO alone.
  options.load_index = false;
  // Without the IFO the index would hold no stream records at all, and a damaged one would
  // make an index of wrong or no languages: the loader refuses both.
  Result<LoadedSource> opened = load_source(options, show_progress);
  if (!opened) {
    report_failure("index", opened.error().message());
    return;
  }
  LoadedSource& loaded = *opened;
  if (!loaded.vob_based()) {
    report_failure("index", loaded.source_path + ": a " + source_kind_name(loaded.kind) +
                                " carries its own times and needs no index");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  bool stopped = false;
  const Status written = build_index(loaded, "index", &stopped);
  if (!written.ok()) {
    if (stopped) {
      report_stopped("index", "stopped; no index written");
    } else {
      report_failure("index", written.error().message());
    }
    return;
  }
  const SubpictureSource& source = *loaded.source;
  size_t streams = std::min<size_t>(source.language_codes.size(), SubpictureSource::kSubstreamCount);
  size_t units = 0;
  for (size_t k = 0; k < streams; ++k)
    units += source.entries[static_cast<size_t>(source.substream_of_language(static_cast<int>(k)))].size();
  std::printf("%s: %zu unit(s) in %zu stream(s), %.1f s\n", loaded.index_path.c_str(), units, streams,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}
}  // namespace

void add_index_command(CLI::App& app) {
  auto options = std::make_shared<SourceOptions>();
  CLI::App* cmd = app.add_subcommand("index", "Build the index file (.idx) beside the first VOB file");
  add_source_options(cmd, options.get());
  add_progress_options(cmd);
  cmd->callback([options] { run_index(*options); });
}

}  // namespace norvix::cli
