#pragma once
// The progress display of long commands on stderr: a bar with percentage, rate and time left
// redrawn in place on a terminal, plain lines at every tenth of the work otherwise; Ctrl-C
// asks the running operation to stop at its next report.

#include <CLI/CLI.hpp>

namespace norvix::cli {

// Exit status of a command stopped by Ctrl-C, as shells report a SIGINT.
constexpr int kInterruptedStatus = 130;

// Starts a display for work of `total` items, its rate shown as `scale` items per `rate_unit`
// (e.g. 1e6 and "MB/s" for bytes, 1 and "subtitles/s"). Catches Ctrl-C until end_progress.
void start_progress(double total, double scale, const char* rate_unit);
// A better estimate of the total, for work whose size shows only as it goes.
void set_progress_total(double total);
// Adds -q/--quiet (nothing above is drawn) and --progress bar|json (JSON lines instead of the
// bar, for a program that wraps the command) to a command that shows progress.
void add_progress_options(CLI::App* cmd);
// A ProgressCallback: draws, and answers false once Ctrl-C was pressed.
bool show_progress(const char* text, float fraction, bool finished);
// Ends the bar's line and gives Ctrl-C back to its previous handler.
void end_progress();
// Work of no known size (frames through a pipe): on a terminal a count with its rate,
// redrawn in place; elsewhere nothing, so that logs stay as they were. Ctrl-C is left alone.
void start_count(const char* text, const char* unit);
void show_count(double count);
void end_count();

// True when Ctrl-C was pressed since start_progress.
bool progress_interrupted();

}  // namespace norvix::cli
