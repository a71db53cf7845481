#pragma once
// Every command registers itself on the application and runs through its callback.

#include <CLI/CLI.hpp>
#include <string>

namespace norvix::cli {

void add_info_command(CLI::App& app);
void add_index_command(CLI::App& app);
void add_units_command(CLI::App& app);
void add_render_command(CLI::App& app);
void add_burn_command(CLI::App& app);
void add_export_command(CLI::App& app);
void add_hardsub_command(CLI::App& app);
void add_remux_command(CLI::App& app);

// Prints "norvix COMMAND: MESSAGE" on stderr (without a command, "norvix: MESSAGE") and sets
// the exit status to 1; false, so that callers can return it. Every line the program writes
// on stderr, except the progress display, goes through these.
bool report_failure(const char* command, const std::string& message);

// Prints "norvix COMMAND: MESSAGE" on stderr and leaves the exit status as it is: for what the
// command goes on despite (a source read only in part, units left out).
void report_warning(const char* command, const std::string& message);

// Prints "norvix COMMAND: MESSAGE" on stderr and sets the exit status of a run that Ctrl-C
// stopped; false, so that callers can return it.
bool report_stopped(const char* command, const std::string& message);

// The status the command that ran asked for.
int exit_status();
void set_exit_status(int status);

// The standard streams that were closed when the program started (platform::StandardStream
// bits); they read and write the null device since.
unsigned closed_standard_streams();
void set_closed_standard_streams(unsigned streams);

}  // namespace norvix::cli
