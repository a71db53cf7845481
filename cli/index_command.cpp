// norvix index: builds the index file beside the first VOB file, with progress on stderr.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "cli/index_builder.h"
#include "cli/progress.h"
#include "cli/source_loader.h"
#include "platform/file.h"

namespace norvix::cli {
namespace {
struct IndexOptions {
  SourceOptions source;
  bool json = false;
};

void run_index(const IndexOptions& index_options) {
  SourceOptions options = index_options.source;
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
  nlohmann::json languages = nlohmann::json::array();
  for (size_t k = 0; k < streams; ++k) {
    const int substream = source.substream_of_language(static_cast<int>(k));
    const size_t count = source.entries[static_cast<size_t>(substream)].size();
    units += count;
    languages.push_back({{"stream", k},
                         {"code", language_code_letters(source.language_codes[k])},
                         {"name", source.language_text(static_cast<int>(k))},
                         {"substream", substream},
                         {"units", count}});
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (index_options.json) {
    const nlohmann::json result = {
        {"index", loaded.index_path}, {"units", units}, {"streams", languages}, {"seconds", seconds}};
    std::cout << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  std::printf("%s: %zu unit(s) in %zu stream(s), %.1f s\n", loaded.index_path.c_str(), units, streams, seconds);
}
}  // namespace

void add_index_command(CLI::App& app) {
  auto options = std::make_shared<IndexOptions>();
  CLI::App* cmd = app.add_subcommand("index", "Build the index file (.idx) beside the first VOB file");
  add_source_options(cmd, &options->source);
  cmd->add_flag("--json", options->json,
                "Print what was written as one JSON object: {\"index\",\"units\",\"streams\":[{\"stream\",\"code\","
                "\"name\",\"substream\",\"units\"}],\"seconds\"}");
  add_progress_options(cmd);
  cmd->callback([options] { run_index(*options); });
}

}  // namespace norvix::cli
