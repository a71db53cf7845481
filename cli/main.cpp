// norvix: a headless host for the filter.
#include <CLI/CLI.hpp>

#include "cli/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"norvix: burn DVD subtitles into video, through the very code of the norvix.vdf filter"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show the help of every command");
  // One line per refusal, naming what is wrong.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("norvix: ") + e.what() + " (see norvix --help)\n";
  });
  norvix::cli::add_info_command(app);
  norvix::cli::add_index_command(app);
  norvix::cli::add_units_command(app);
  norvix::cli::add_render_command(app);
  norvix::cli::add_burn_command(app);
  norvix::cli::add_export_command(app);
  CLI11_PARSE(app, argc, argv);
  return norvix::cli::exit_status();
}
