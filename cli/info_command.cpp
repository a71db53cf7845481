#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/source_loader.h"

namespace norvix::cli {
namespace {
struct InfoOptions {
  bool json = false;
  SourceOptions source;
};

void run_info(const InfoOptions& options) {
  LoadedSource loaded;
  std::string error;
  if (!load_source(options.source, &loaded, &error)) {
    std::cerr << "norvix info: " << error << "\n";
    set_exit_status(1);
    return;
  }
  const SubpictureSource& source = *loaded.source;
  if (options.json) {
    nlohmann::json out;
    out["files"] = nlohmann::json::array();
    for (const FileEntry& file : source.files()) out["files"].push_back({{"path", file.path}, {"size", file.size}});
    out["total_size"] = source.total_size();
    std::cout << out.dump(2) << "\n";
    return;
  }
  for (const FileEntry& file : source.files()) std::printf("%-60s %14lld bytes\n", file.path.c_str(), static_cast<long long>(file.size));
  std::printf("%d file(s), %lld bytes in all\n", static_cast<int>(source.files().size()),
              static_cast<long long>(source.total_size()));
}
}  // namespace

void add_info_command(CLI::App& app) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand("info", "Show the files of a source and what is known about its subtitles");
  cmd->add_flag("--json", options->json, "Print one JSON object");
  add_source_options(cmd, &options->source);
  cmd->callback([options] { run_info(*options); });
}

}  // namespace norvix::cli
