/*
 * Draws progress on stderr in two separate ways. A measured run goes start_progress, show_progress
 * for each report, end_progress, and owns Ctrl-C in between; a count of unknown size goes
 * start_count, show_count, end_count and leaves the signal alone. Each keeps its state in one
 * global that its start call resets, so runs of the same kind cannot overlap. Two flags set while
 * the options are parsed choose between silence, JSON lines, and a display that depends on whether
 * stderr is a terminal. The interrupt handler merely sets a flag, which show_progress hands back
 * as its answer to the working operation.
 */
#include "cli/progress.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/terminal.h"
#include "source/common/time_left_text.h"

namespace norvix::cli {
namespace {
constexpr int kBarWidth = 30;
// Terminal redraws at most this often; plain lines at every tenth of the work.
constexpr double kRedrawSeconds = 0.1;
constexpr int kPlainLineSteps = 10;

// Atomic because the signal handler writes it while the working code reads it. It stays set after
// end_progress, so progress_interrupted still answers until the next start_progress.
std::atomic<bool> g_stop_requested{false};
// How SIGINT was handled before the display took it over. A second Ctrl-C goes there (which
// removes the staged files and ends the process), for an operation that is stuck before its
// next report.
std::atomic<void (*)(int)> g_interrupt_before{SIG_DFL};
// exchange gives the old value: the first Ctrl-C finds false, sets the flag and returns. A second
// one finds true, puts the earlier handler back and raises the signal again for it.
extern "C" void progress_stop_on_interrupt(int signal_number) {
  if (!g_stop_requested.exchange(true)) return;
  std::signal(signal_number, g_interrupt_before.load());
  std::raise(signal_number);
}

// The callback is a plain function: the display's state lives here, one run a process.
struct Display {
  bool terminal = false;
  double total = 0;
  double scale = 1;
  const char* rate_unit = "";
  std::chrono::steady_clock::time_point started;
  // The -1 here and in last_step means nothing drawn yet, so the first report gets through even at
  // time 0 or step 0.
  double last_draw = -1;
  int last_step = -1;
  // The cursor stands at the end of an unfinished bar, so other output needs a newline first.
  bool line_open = false;
  void (*previous_handler)(int) = SIG_DFL;
};
Display g_display;
bool g_quiet = false;  // -q: nothing is drawn, Ctrl-C still stops the work
bool g_json = false;   // --progress json: lines for a program that wraps the command
constexpr const char* kJsonMode = "json";
constexpr int kJsonLineSteps = 100;
constexpr double kJsonCountStep = 100;  // frames of a count between two lines

}  // namespace

void start_progress(double total, double scale, const char* rate_unit) {
  // Cleared before the handler goes in, so a Ctrl-C from an earlier run does not stop this one.
  g_stop_requested = false;
  g_display = Display{};
  g_display.terminal = platform::stderr_is_terminal();
  g_display.total = total;
  // The rate is divided by the scale, so zero or a negative value falls back to 1.
  g_display.scale = scale > 0 ? scale : 1;
  g_display.rate_unit = rate_unit;
  g_display.started = std::chrono::steady_clock::now();
  // Every start needs its end_progress: a second start in between would save this display's own
  // handler as the previous one.
  auto previous = std::signal(SIGINT, progress_stop_on_interrupt);
  g_display.previous_handler = previous == SIG_ERR ? SIG_DFL : previous;
  g_interrupt_before = g_display.previous_handler;
}

void set_progress_total(double total) { g_display.total = total; }

void add_progress_options(CLI::App* cmd) {
  CLI::Option* quiet = cmd->add_flag_callback(
      "-q,--quiet", [] { g_quiet = true; }, "No progress display: only errors and warnings on stderr");
  cmd->add_option_function<std::string>(
         "--progress", [](const std::string& mode) { g_json = mode == kJsonMode; },
         "bar (default) or json: one JSON object a line on stderr, {\"stage\",\"done\",\"total\",\"fraction\","
         "\"rate\",\"rate_unit\",\"left_s\"}, at every hundredth of the work and at its end")
      ->check(CLI::IsMember({"bar", kJsonMode}))
      ->excludes(quiet);
}

bool show_progress(const char* text, float fraction, bool finished) {
  // Silence affects the drawing alone; the stop answer still has to reach the operation.
  if (g_quiet) return !g_stop_requested;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_display.started).count();
  // Clamped to 0..1: the bar's lengths below become size_t, where a negative one would turn huge.
  const double done = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  // With a total of 50e6 bytes, a scale of 1e6 and half done after 5 s, this gives 5 MB/s.
  const double rate = elapsed > 0 ? done * g_display.total / g_display.scale / elapsed : 0;
  // Assumes the rest runs at the average speed so far: a quarter done after 10 s leaves 10 * 0.75
  // / 0.25 = 30 s. With nothing done there is no estimate, marked by -1.
  const double seconds_left = finished ? 0 : done > 0 ? elapsed * (1 - done) / done : -1;
  // Formatted only for a line that is drawn: a scan reports far more often than it draws.
  if (g_json) {
    const int step = static_cast<int>(done * kJsonLineSteps);
    // A step is a hundredth, and a jump over several steps gives one line: from 0.05 to 0.37 the
    // step goes from 5 to 37.
    if (finished || step > g_display.last_step) {
      g_display.last_step = step;
      nlohmann::json line = {{"stage", text},
                             {"done", std::llround(done * g_display.total)},
                             {"total", std::llround(g_display.total)},
                             {"fraction", done},
                             {"rate", rate},
                             {"rate_unit", g_display.rate_unit},
                             {"left_s", nullptr}};
      // left_s stays null while no estimate exists, so a reader does not see the -1.
      if (seconds_left >= 0) line["left_s"] = seconds_left;
      // Bytes in the text that are not valid UTF-8 are replaced; the default mode of dump would
      // throw on them.
      std::fprintf(stderr, "%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
      std::fflush(stderr);
    }
  } else if (g_display.terminal) {
    // The closing report ignores the redraw interval, so the last state is shown however soon it
    // follows.
    if (finished || g_display.last_draw < 0 || elapsed - g_display.last_draw >= kRedrawSeconds) {
      g_display.last_draw = elapsed;
      const int filled = static_cast<int>(done * kBarWidth);
      std::string bar(static_cast<size_t>(filled), '#');
      bar.append(static_cast<size_t>(kBarWidth - filled), '.');
      std::fprintf(stderr, "\r%-18s [%s] %6.2f%%  %8.1f %s  %s left  ", text, bar.c_str(), done * 100, rate,
                   g_display.rate_unit, time_left_text(seconds_left).c_str());
      if (finished) std::fputc('\n', stderr);
      std::fflush(stderr);
      g_display.line_open = !finished;
    }
  } else {
    const int step = static_cast<int>(done * kPlainLineSteps);
    if (finished || step > g_display.last_step) {
      g_display.last_step = step;
      std::fprintf(stderr, "%s %.2f%% %.1f %s %s left\n", text, done * 100, rate, g_display.rate_unit,
                   time_left_text(seconds_left).c_str());
    }
  }
  return !g_stop_requested;
}

void end_progress() {
  // A finished bar has already written its newline; this one is for a run that stopped or failed
  // midway.
  if (g_display.terminal && g_display.line_open) std::fputc('\n', stderr);
  g_display.line_open = false;
  std::signal(SIGINT, g_display.previous_handler);
}

bool progress_interrupted() { return g_stop_requested; }

namespace {
struct Count {
  bool terminal = false;
  const char* text = "";
  const char* unit = "";
  std::chrono::steady_clock::time_point started;
  double last_draw = -1;
  double count = 0;
  double last_line = 0;  // the count of the last JSON line
};
Count g_count;

void draw_count() {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_count.started).count();
  const double rate = elapsed > 0 ? g_count.count / elapsed : 0;
  std::fprintf(stderr, "\r%s %.0f %s  %.1f %s/s  ", g_count.text, g_count.count, g_count.unit, rate, g_count.unit);
  std::fflush(stderr);
  g_count.last_draw = elapsed;
}

// A line of a count of no known size, for --progress json.
void count_line() {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_count.started).count();
  const nlohmann::json line = {{"stage", g_count.text},
                               {"done", std::llround(g_count.count)},
                               {"total", nullptr},
                               {"fraction", nullptr},
                               {"rate", elapsed > 0 ? g_count.count / elapsed : 0},
                               {"rate_unit", std::string(g_count.unit) + "/s"},
                               {"left_s", nullptr}};
  std::fprintf(stderr, "%s\n", line.dump().c_str());
  std::fflush(stderr);
  g_count.last_line = g_count.count;
}
}  // namespace

void start_count(const char* text, const char* unit) {
  g_count = Count{};
  // False under -q and JSON as well, so the terminal paths below need no further check of the
  // modes.
  g_count.terminal = !g_quiet && !g_json && platform::stderr_is_terminal();
  g_count.text = text;
  g_count.unit = unit;
  g_count.started = std::chrono::steady_clock::now();
}

void show_count(double count) {
  if (g_json && !g_quiet) {
    g_count.count = count;
    // Measured from the last line written: counts rising by one give lines at 100, 200 and so on.
    if (count - g_count.last_line >= kJsonCountStep) count_line();
    return;
  }
  if (!g_count.terminal) return;
  // Stored even when the redraw is skipped, so end_count can draw the final number.
  g_count.count = count;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_count.started).count();
  if (g_count.last_draw < 0 || elapsed - g_count.last_draw >= kRedrawSeconds) draw_count();
}

void end_count() {
  // The closing line is written whatever the count, even below the first hundred.
  if (g_json && !g_quiet) return count_line();
  // If nothing was drawn there is no open line to finish.
  if (!g_count.terminal || g_count.last_draw < 0) return;
  draw_count();
  std::fputc('\n', stderr);
}

}  // namespace norvix::cli
