// norvix render: the subtitle on screen at one time, drawn by the filter's run callback onto
// an empty frame and saved as a PNG whose untouched pixels are fully transparent. With
// --blend each pixel's alpha is its contrast, so the PNG laid over a frame gives what burn
// --blend draws there.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/filter_host.h"
#include "cli/host_frame.h"
#include "cli/output_target.h"
#include "cli/overlay_options.h"
#include "cli/png_file.h"
#include "cli/source_loader.h"
#include "cli/time_text.h"
#include "platform/file.h"

namespace norvix::cli {
namespace {
// Two frames filled with different words: a pixel the filter wrote differs from its filling
// in at least one of them, whatever colour it wrote, so the mask is exact.
constexpr uint32_t kFillings[2] = {0x00000000u, 0xFFFFFFFFu};
constexpr uint8_t kOpaque = 0xFF;
// Mixing by contrast puts colour c of alpha a over a channel f as (f * (255 - a) + c * a) / 255
// rounded, a being a multiple of 17: over black and over white that differs by exactly
// 255 - a, in every channel. So two mixed drawings give each pixel's alpha, and the drawing
// that paints fully gives its colour.
constexpr uint32_t kBlack = 0x00000000u;
constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr int kGreenShift = 8;

struct RenderOptions {
  int32_t time_ms = 0;
  std::string size;
  std::string output;
  OverlayOptions overlay;
  SourceOptions source;
};

bool fail(const std::string& message) { return report_failure("render", message); }

bool run_render(const RenderOptions& options) {
  Result<LoadedSource> opened = load_source(options.source);
  if (!opened) return fail(opened.error().message());
  LoadedSource& loaded = *opened;
  if (Status drawable = check_drawable(loaded); !drawable.ok()) return fail(drawable.error().message());
  if (input_named_by(options.output, loaded) != nullptr)
    return fail(options.output + ": is one of the files the subtitles are read from");

  FrameSize size{loaded.source->video_width, loaded.source->video_height};
  if (!options.size.empty()) {
    size = *parse_frame_size(options.size);
  } else if (size.width <= 0 || size.height <= 0 || size.width > kMaxFrameSide || size.height > kMaxFrameSide) {
    return fail(loaded.source_path + ": the video size is not known; give --size WxH");
  }

  FilterHost host;
  if (Status opened = host.open(); !opened.ok()) return fail(opened.error().message());
  bool undrawn = false;
  host.report_undrawn_units([path = loaded.source_path, &undrawn](const UndrawnUnit& unit) {
    report_warning("render", undrawn_unit_text(unit, path));
    undrawn = true;
  });
  configure_instance(host.instance(), std::move(loaded), options.overlay);
  if (Status started = host.start(options.source.files.front()); !started.ok()) {
    return fail(started.error().message());
  }

  const size_t pixel_count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  HostFrame frame(size.width, size.height);
  auto draw_over = [&](uint32_t filling) {
    for (int32_t y = 0; y < size.height; ++y) std::fill(frame.row(y), frame.row(y) + size.width, filling);
    host.run(frame.bitmap(), options.time_ms);
  };
  FilterInstance& instance = host.instance();
  std::vector<uint8_t> rgba(pixel_count * 4, 0);  // rows from the top
  size_t painted = 0;
  instance.blend_by_contrast = false;
  for (uint32_t filling : kFillings) {
    draw_over(filling);
    for (int32_t y = 0; y < size.height; ++y) {
      const uint32_t* row = frame.row(y);
      uint8_t* out = &rgba[static_cast<size_t>(y) * static_cast<size_t>(size.width) * 4];
      for (int32_t x = 0; x < size.width; ++x, out += 4) {
        const uint32_t word = row[x];  // 0x00RRGGBB
        if (word == filling || out[3] == kOpaque) continue;
        out[0] = static_cast<uint8_t>(word >> 16);
        out[1] = static_cast<uint8_t>(word >> 8);
        out[2] = static_cast<uint8_t>(word);
        out[3] = kOpaque;
        ++painted;
      }
    }
  }
  if (options.overlay.blend) {
    instance.blend_by_contrast = true;
    draw_over(kBlack);
    const std::vector<uint32_t> over_black(frame.row(0), frame.row(0) + pixel_count);  // rows follow each other
    draw_over(kWhite);
    for (int32_t y = 0; y < size.height; ++y) {
      const uint32_t* row = frame.row(y);
      const size_t first = static_cast<size_t>(y) * static_cast<size_t>(size.width);
      for (int32_t x = 0; x < size.width; ++x) {
        uint8_t* out = &rgba[(first + static_cast<size_t>(x)) * 4];
        if (out[3] != kOpaque) continue;
        const unsigned white = (row[x] >> kGreenShift) & 0xFFu;
        const unsigned black = (over_black[first + static_cast<size_t>(x)] >> kGreenShift) & 0xFFu;
        out[3] = static_cast<uint8_t>(kOpaque - (white - black));
      }
    }
  }
  host.end();

  remove_abandoned_files("render", options.output);
  if (Status written = write_png_file(options.output, size.width, size.height, rgba); !written.ok()) {
    return fail(written.error().message());
  }
  // A unit that could not be drawn was named above; "no subtitle is shown" would be wrong.
  if (painted == 0 && !undrawn) {
    report_warning("render", "no subtitle is shown at " + std::to_string(options.time_ms) + " ms; " + options.output +
                                 " is fully transparent");
  }
  return true;
}
}  // namespace

void add_render_command(CLI::App& app) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* cmd =
      app.add_subcommand("render", "Draw the subtitle shown at one time into a PNG with a transparent background");
  add_time_option(cmd, "--time", &options->time_ms, "Frame time: milliseconds (1500) or [HH:]MM:SS[.mmm] (00:01.5)",
                  true)
      ->required();
  cmd->add_option("--size", options->size,
                  "Frame size WxH; the subtitle is scaled from the video size to it (default: the video size)")
      ->check(frame_size_check());
  add_output_option(cmd, &options->output, "The PNG file to write (replaced only once it is complete)");
  add_overlay_options(cmd, &options->overlay);
  add_source_options(cmd, &options->source, true);
  cmd->footer(
      "The frame goes through the filter's own run callback, exactly as burn draws it; pixels the filter leaves alone "
      "are fully transparent, every pixel it writes is opaque. With --blend each pixel has its palette colour and the "
      "alpha of its contrast (contrast x 17), so the PNG laid over a frame gives what burn --blend makes of it.");
  cmd->callback([options] { run_render(*options); });
}

}  // namespace norvix::cli
