// norvix index: builds the index file beside the first VOB file, with progress on stderr.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/source_loader.h"
#include "platform/file.h"
#include "platform/terminal.h"

namespace norvix::cli {
namespace {
// Exit status of a run stopped by Ctrl-C, as shells report a SIGINT.
constexpr int kStoppedStatus = 130;
constexpr int kBarWidth = 30;
// Terminal redraws at most this often; plain lines at every tenth of the work.
constexpr double kRedrawSeconds = 0.1;
constexpr int kPlainLineSteps = 10;

std::atomic<bool> g_stop_requested{false};

extern "C" void request_stop(int) { g_stop_requested = true; }

// The progress callback is a plain function: its display state lives here, one run a process.
struct ProgressDisplay {
  bool terminal = false;
  double total_bytes = 0;
  std::chrono::steady_clock::time_point started;
  double last_draw = -1;
  int last_step = -1;
  bool drawn = false;
};
ProgressDisplay g_display;

double seconds_since_start() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_display.started).count();
}

std::string time_text(double seconds) {
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

bool report_progress(const char* text, float fraction, bool finished) {
  const double elapsed = seconds_since_start();
  const double done = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  const double rate = elapsed > 0 ? done * g_display.total_bytes / elapsed / 1e6 : 0;
  const double left = done > 0 ? elapsed * (1 - done) / done : -1;
  if (g_display.terminal) {
    if (finished || g_display.last_draw < 0 || elapsed - g_display.last_draw >= kRedrawSeconds) {
      g_display.last_draw = elapsed;
      const int filled = static_cast<int>(done * kBarWidth);
      std::string bar(static_cast<size_t>(filled), '#');
      bar.append(static_cast<size_t>(kBarWidth - filled), '.');
      std::fprintf(stderr, "\r%-18s [%s] %6.2f%%  %8.1f MB/s  %s left  ", text, bar.c_str(), done * 100, rate,
                   time_text(finished ? 0 : left).c_str());
      if (finished) std::fputc('\n', stderr);
      std::fflush(stderr);
      g_display.drawn = !finished;  // a finished bar has ended its line
    }
  } else {
    const int step = static_cast<int>(done * kPlainLineSteps);
    if (finished || step > g_display.last_step) {
      g_display.last_step = step;
      std::fprintf(stderr, "%s %.2f%% %.1f MB/s %s left\n", text, done * 100, rate,
                   time_text(finished ? 0 : left).c_str());
    }
  }
  return !g_stop_requested;
}

void end_progress_line() {
  if (g_display.terminal && g_display.drawn) std::fputc('\n', stderr);
  g_display.drawn = false;
}

void run_index(SourceOptions options) {
  // Whatever an old index says, the new one is built from the VOB files and the IFO alone.
  options.load_index = false;
  LoadedSource loaded;
  std::string error;
  if (!load_source(options, &loaded, &error, report_progress)) {
    std::cerr << "norvix index: " << error << "\n";
    set_exit_status(1);
    return;
  }
  if (loaded.is_gif) {
    std::cerr << "norvix index: " << loaded.source_path << ": a GIF container needs no index\n";
    set_exit_status(1);
    return;
  }
  if (loaded.ifo_path.empty()) {
    // Without the IFO the index would hold no stream records at all.
    std::cerr << "norvix index: " << loaded.source_path << ": no IFO file beside it; give one with --ifo PATH\n";
    set_exit_status(1);
    return;
  }
  SubpictureSource& source = *loaded.source;

  g_stop_requested = false;
  g_display = ProgressDisplay{};
  g_display.terminal = platform::stderr_is_terminal();
  g_display.total_bytes = static_cast<double>(source.total_size());
  g_display.started = std::chrono::steady_clock::now();
  auto previous_handler = std::signal(SIGINT, request_stop);
  const bool written = source.create_index(loaded.index_path);
  std::signal(SIGINT, previous_handler == SIG_ERR ? SIG_DFL : previous_handler);
  end_progress_line();

  if (!written) {
    if (g_stop_requested) {
      std::cerr << "norvix index: stopped; no index written\n";
      set_exit_status(kStoppedStatus);
    } else {
      std::cerr << "norvix index: " << loaded.index_path << ": cannot write the index file\n";
      set_exit_status(1);
    }
    return;
  }
  size_t streams = std::min<size_t>(source.language_codes.size(), SubpictureSource::kStreamCount);
  size_t units = 0;
  for (size_t k = 0; k < streams; ++k) units += source.entries[k].size();
  std::printf("%s: %zu unit(s) in %zu stream(s), %.1f s\n", loaded.index_path.c_str(), units, streams,
              seconds_since_start());
}
}  // namespace

void add_index_command(CLI::App& app) {
  auto options = std::make_shared<SourceOptions>();
  CLI::App* cmd = app.add_subcommand("index", "Build the index file (.idx) beside the first VOB file");
  add_source_options(cmd, options.get());
  cmd->callback([options] { run_index(*options); });
}

}  // namespace norvix::cli
