// norvix burn: raw frames from stdin to stdout, each through the filter's run callback at its
// frame time, as a video host renders them.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/filter_host.h"
#include "cli/frame_writer.h"
#include "cli/host_frame.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "cli/overlay_options.h"
#include "cli/progress.h"
#include "cli/source_loader.h"
#include "host/frame_time.h"

namespace norvix::cli {
namespace {
struct BurnOptions {
  std::string size;
  std::string fps;
  OverlayOptions overlay;
  SourceOptions source;
};

bool fail(const std::string& message) { return report_failure("burn", message); }

// Reads until `length` bytes are in or the input ends; the count read. A read error leaves
// its errno in `*error`.
size_t read_frame(uint8_t* buffer, size_t length, int* error) {
  size_t got = 0;
  while (got < length) {
    errno = 0;
    const size_t n = std::fread(buffer + got, 1, length - got, stdin);
    if (n == 0) {
      *error = errno;
      break;
    }
    got += n;
  }
  return got;
}

bool run_burn(const BurnOptions& options) {
  // Without them the frames would come from, and go to, the null device that stands in.
  if (closed_standard_streams() & platform::kStdinWasClosed) {
    return fail("stdin: not open; burn reads raw BGRA frames from standard input");
  }
  if (closed_standard_streams() & platform::kStdoutWasClosed) {
    return fail("stdout: not open; burn writes the frames to standard output");
  }
  Result<LoadedSource> opened = load_source(options.source);
  if (!opened) return fail(opened.error().message());
  LoadedSource& loaded = *opened;
  if (Status drawable = check_drawable(loaded); !drawable.ok()) return fail(drawable.error().message());
  // The frames are the video's own unless said otherwise.
  FrameSize size{loaded.source->video_width, loaded.source->video_height};
  if (!options.size.empty()) {
    size = *parse_frame_size(options.size);
  } else if (size.width <= 0 || size.height <= 0) {
    return fail(loaded.source_path + ": the video size is not known; give --size WxH");
  }
  std::optional<FrameRate> source_rate = frame_rate_of_source(loaded.source->frame_rate);
  if (options.fps.empty() && !source_rate) {
    return fail(loaded.source_path + ": the frame rate is not known; give --fps F");
  }
  const FrameRate rate = options.fps.empty() ? *source_rate : *parse_frame_rate(options.fps);

  FilterHost host;
  if (Status opened = host.open(); !opened.ok()) return fail(opened.error().message());
  host.report_undrawn_units(
      [path = loaded.source_path](const UndrawnUnit& unit) { report_warning("burn", undrawn_unit_text(unit, path)); });
  configure_instance(host.instance(), std::move(loaded), options.overlay);
  if (Status started = host.start(options.source.files.front()); !started.ok()) {
    return fail(started.error().message());
  }

#ifdef SIGPIPE
  // A reader that stops early shows as a failed write (EPIPE) instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Frames are large: read and write them whole, past the stream buffers.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  platform::enlarge_standard_pipes();

  const size_t frame_bytes = static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * sizeof(uint32_t);
  FrameWriter writer(size.width, size.height);
  if (!writer.running()) return fail("cannot start the thread that writes the frames");
  uint64_t index = 0;
  // On a terminal the frames done and their rate; piped or logged, nothing.
  start_count("burn", "frames");
  struct CountEnd {
    ~CountEnd() { end_count(); }
  } count_end;
  for (;; ++index) {
    show_count(static_cast<double>(index));
    HostFrame* frame = writer.acquire();
    if (frame == nullptr) break;  // writing stopped; the result below says why
    int read_error = 0;
    const size_t got = read_frame(frame->bytes(), frame_bytes, &read_error);
    if (got == frame_bytes) {
      host.run(frame->bitmap(), static_cast<int64_t>(index), rate.numerator, rate.denominator);
      writer.submit(frame);
      continue;
    }
    writer.release(frame);
    if (std::ferror(stdin)) {
      static_cast<void>(writer.finish());  // the read failure is the one to report
      return fail("stdin: read failed after " + std::to_string(index) +
                  " frame(s): " + platform::error_text(read_error != 0 ? read_error : EIO));
    }
    if (got == 0) break;  // the input ended between frames
    static_cast<void>(writer.finish());
    return fail("stdin: the last frame (frame " + std::to_string(index) + ") is short: " + std::to_string(got) +
                " of " + std::to_string(frame_bytes) + " bytes (" + std::to_string(size.width) + "x" +
                std::to_string(size.height) + " BGRA) after " + std::to_string(index) + " whole frame(s)");
  }
  if (Status written = writer.finish(); !written.ok()) return fail(written.error().message());
  // A reader that went away has all it wanted: the broken pipe is no failure of the program's.
  std::clearerr(stdout);
  host.end();
  return true;
}
}  // namespace

void add_burn_command(CLI::App& app) {
  auto options = std::make_shared<BurnOptions>();
  CLI::App* cmd = app.add_subcommand(
      "burn", "Burn subtitles into raw video frames: BGRA frames on stdin, the same frames with subtitles on stdout");
  cmd->add_option(
         "--size", options->size,
         "Frame size WxH of the raw frames; subtitles are scaled from the video size to it (default: the video size)")
      ->check(frame_size_check());
  cmd->add_option("--fps", options->fps,
                  "Frames a second of the raw frames (25, 29.97, 30000/1001; default: the video's frame rate)")
      ->check(frame_rate_check());
  add_overlay_options(cmd, &options->overlay);
  add_source_options(cmd, &options->source, true);
  cmd->footer(
      "Input: frames of W x H pixels, 4 bytes each, rows from the top, as `ffmpeg -f rawvideo -pix_fmt bgra -` writes "
      "them. Frame i is at floor(i * 1000 / FPS + 0.5) ms, as VirtualDub times its frames. Output: the same frames in "
      "the same layout; subtitle pixels get "
      "the fourth byte 0 and the others keep theirs, so read the output as bgr0:\n"
      "  ffmpeg -i IN -f rawvideo -pix_fmt bgra - | norvix burn --size 720x576 --fps 25 VTS_01_1.VOB |\n"
      "    ffmpeg -f rawvideo -pix_fmt bgr0 -s 720x576 -r 25 -i - OUT.mp4\n"
      "A short last frame is an error; a reader that stops early ends burn quietly with status 0. On a terminal, "
      "stderr shows the frames done and their rate.\n"
      "Without --lang, --stream or --substream burn draws the title's first language (language 0, the first "
      "that norvix info lists).");
  add_progress_options(cmd);
  cmd->callback([options] { run_burn(*options); });
}

}  // namespace norvix::cli
