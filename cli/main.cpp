// norvix: a headless host for the filter.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/usage.h"
#include "norvix_version.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {
// The command being run, for the one line that reports what escaped it.
const char* running_command(const CLI::App& app) {
  static std::string name;
  const auto chosen = app.get_subcommands();
  name = chosen.empty() ? std::string() : chosen.front()->get_name();
  return name.empty() ? nullptr : name.c_str();
}

int report_escaped(const CLI::App& app, const std::string& what) {
  norvix::cli::report_failure(running_command(app), what);
  return 1;
}

int run(int argc, char** argv) {
  CLI::App app{"norvix: burn DVD subtitles into video, through the very code of the norvix.vdf filter", "norvix"};
  app.require_subcommand(1);
  // The options are --long and -s on every system; a word that starts with '/' is a path (the
  // parser's own default on Windows reads "/x" as an option).
  app.allow_windows_style_options(false);
  app.set_help_all_flag("--help-all", "Show the help of every command");
  app.set_version_flag("--version", std::string("norvix ") + NORVIX_VERSION_TEXT, "Print the version and exit");
  // One line per refusal, naming what is wrong.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("norvix: ") + e.what() + " (see norvix --help)\n";
  });
  norvix::cli::add_commands(app);
  app.add_subcommand("help", "Show the help of COMMAND (norvix help export), or of norvix")
      ->add_option("COMMAND", "The command to explain");
  // Arguments in reverse: the parser takes them from the back.
  std::vector<std::string> args = norvix::cli::help_as_flag(std::vector<std::string>(argv + 1, argv + argc));
  if (const std::string unknown = norvix::cli::unknown_word_text(app, args); !unknown.empty()) {
    std::cerr << unknown << "\n";
    return norvix::cli::kUsageStatus;
  }
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const norvix::cli::UsageError& e) {
    const char* command = running_command(app);
    const std::string help = command != nullptr ? std::string(command) + " --help" : std::string("--help");
    norvix::cli::report_warning(command, std::string(e.what()) + " (see norvix " + help + ")");
    return norvix::cli::kUsageStatus;
  } catch (const CLI::ParseError& e) {
    // Help and the version are answers; every refusal of the command line is a usage error.
    const int status = app.exit(e);
    return status == 0 ? 0 : norvix::cli::kUsageStatus;
  } catch (const std::bad_alloc&) {
    return report_escaped(app, "out of memory");
  } catch (const std::exception& e) {
    return report_escaped(app, std::string("internal error: ") + e.what());
  } catch (...) {
    return report_escaped(app, "internal error");
  }
  // What a command printed has to have arrived: a full disk or a closed reader is a failure.
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && norvix::cli::exit_status() == 0) {
    return report_escaped(app, "stdout: write failed: " + norvix::platform::error_text(errno != 0 ? errno : EIO));
  }
  return norvix::cli::exit_status();
}
}  // namespace

int main(int argc, char** argv) {
  norvix::cli::set_closed_standard_streams(norvix::platform::open_missing_standard_streams());
  norvix::platform::use_binary_standard_streams();
  norvix::platform::remove_staged_files_on_signals();
  norvix::platform::fail_writes_beyond_file_size_limit();
  try {
    return run(argc, argv);
  } catch (...) {
    // Even the report of an error could not be made (no memory for the parser itself).
    std::fputs("norvix: internal error\n", stderr);
    return 1;
  }
}
