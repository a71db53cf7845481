#pragma once
// The options that `render` and `burn` share: what the configuration dialog would set on the
// instance (offsets, delay, custom colours, blending) and the frame geometry. Parsed in one place.

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/source_loader.h"
#include "host/filter_instance.h"

namespace norvix::cli {

// The largest frame side accepted (8K video fits); burn keeps three frames of this size.
constexpr int32_t kMaxFrameSide = 8192;

struct FrameSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Frames a second as a fraction, so that 25, 29.97 and 30000/1001 all give exact frame times.
struct FrameRate {
  uint32_t numerator = 0;
  uint32_t denominator = 1;
};

// What is not given starts as the source asks (a VobSub index's org:, custom colors: and
// forced subs:), else as the dialog starts: no offset, the DVD palette, every unit.
struct OverlayOptions {
  std::string offset;               // "X,Y" in video pixels, empty for the source's (0,0 for a VOB)
  int32_t delay_ms = 0;             // a frame at t shows the subtitle of t - delay
  std::string colors;               // "RRGGBB,RRGGBB,RRGGBB,RRGGBB", empty for the source's
  int transparent = -1;             // 0..3 with --colors
  bool palette_colors = false;      // the DVD palette even where the source starts custom colours
  bool blend = false;               // mix the DVD palette's colours with the frame by their contrast
  std::optional<bool> forced_only;  // draw only the units the disc marks as forced; unset: the source's
};

// "720x576" -> 720, 576; nothing for anything else or a side outside 1..kMaxFrameSide.
std::optional<FrameSize> parse_frame_size(const std::string& text);
// "25", "29.97" (up to six decimals) or "30000/1001", above 0 and up to 1000.
std::optional<FrameRate> parse_frame_rate(const std::string& text);
// The rate a source states (its IFO's, as a float) as a fraction: the NTSC rates stand as
// 24000/1001, 30000/1001 and 60000/1001; nothing for a rate that is not above 0.
std::optional<FrameRate> frame_rate_of_source(float fps);
// "X,Y", each a signed 32-bit number.
std::optional<std::array<int32_t, 2>> parse_offset(const std::string& text);
// Four "RRGGBB" (or "#RRGGBB") separated by commas -> 0x00RRGGBB words.
std::optional<std::array<uint32_t, 4>> parse_colors(const std::string& text);

// CLI11 checks for the texts above, so that a bad value is refused while parsing.
CLI::Validator frame_size_check();
CLI::Validator frame_rate_check();

// Adds --offset, --delay, --colors and --transparent (the last two only together),
// --palette-colors, --blend, --forced-only and --no-forced-only.
void add_overlay_options(CLI::App* cmd, OverlayOptions* options);

// The drawing settings the options give: as the source's file asks (`asked`, nothing for a
// source that asks nothing), then what the options say. The options have been checked by
// parsing.
DrawingSettings overlay_settings(const OverlayOptions& options, const std::optional<DrawingSettings>& asked);

// Hands the loaded source over to the instance (which owns and frees it from then on) and
// gives the instance the settings of the options, as the dialog's OK would.
void configure_instance(FilterInstance& instance, LoadedSource&& loaded, const OverlayOptions& options);

// Refuses a source that has nothing to draw in its selected substream: no index yet, or no unit
// there. The error is one line naming the source.
Status check_drawable(const LoadedSource& loaded);

}  // namespace norvix::cli
