/*
 * Turns the drawing options of the command line into settings and puts them into a filter
 * instance. The option checks and the later conversion use the same parse functions, so text that
 * passed its check can be parsed again without a test. overlay_settings lays the options over what
 * the source asks for, and configure_instance stores the result together with the source. The
 * parsers give no value for text they refuse and leave the message to the checks.
 */
#include "cli/overlay_options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "cli/time_text.h"

namespace norvix::cli {
namespace {
// The limits fit together: 1000 fps over the largest denominator, 1000000, gives exactly the
// largest numerator, which still fits 32 bits. Six decimals likewise give a denominator of at most
// 1000000.
constexpr uint32_t kMaxFpsNumerator = 1000000000;
constexpr uint32_t kMaxFpsDenominator = 1000000;
constexpr uint32_t kMaxFps = 1000;
constexpr int kMaxFpsDecimals = 6;
constexpr int kColorDigits = 6;
constexpr int kCustomColorCount = 4;

bool all_digits(const std::string& text) {
  // Empty text is refused here, which is what turns down a missing side such as "x480" or
  // "30000/".
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A decimal number without sign; nothing above `limit`.
std::optional<uint64_t> parse_unsigned(const std::string& text, uint64_t limit) {
  // Twelve digits cannot overflow 64 bits, so the comparison with the limit sees the true value.
  // Leading zeros count towards the twelve.
  if (!all_digits(text) || text.size() > 12) return std::nullopt;
  const uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
  if (value > limit) return std::nullopt;
  return value;
}

std::optional<int32_t> parse_int32(const std::string& text) {
  // One sign is set aside for the digit test only; strtoll reads the whole text, sign included. In
  // "+-5" the second sign remains and is refused.
  const std::string digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? text.substr(1) : text;
  if (!all_digits(digits) || digits.size() > 11) return std::nullopt;
  // strtoll sets errno on failure but never clears it, so an older error would otherwise be taken
  // for one of this call.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::optional<uint32_t> parse_color(std::string text) {
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != kColorDigits) return std::nullopt;
  // Needed because strtoul alone would accept a sign, a space or a prefix: "0x12ab" has six
  // characters too, and is refused for its 'x'.
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The validator keeps `what` as a bare pointer and is used after this call, so it has to be a
// string literal or live as long. `valid` is a plain function pointer, to which a lambda without
// captures converts.
CLI::Validator text_check(bool (*valid)(const std::string&), const char* description, const char* what) {
  return CLI::Validator(
      [valid, what](std::string& text) { return valid(text) ? std::string() : text + " is not " + what; }, description);
}
}  // namespace

std::optional<FrameSize> parse_frame_size(const std::string& text) {
  // The first x splits the text; another one ends up in the height and fails its digit test, so
  // "720x576x2" is refused.
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  const std::optional<uint64_t> width = parse_unsigned(text.substr(0, x), kMaxFrameSide);
  const std::optional<uint64_t> height = parse_unsigned(text.substr(x + 1), kMaxFrameSide);
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return FrameSize{static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
}

std::optional<FrameRate> parse_frame_rate(const std::string& text) {
  uint64_t numerator = 0;
  uint64_t denominator = 1;
  const size_t slash = text.find('/');
  const size_t dot = text.find('.');
  // The slash is looked for first, so "29.97/1" is read as a fraction and refused, because its
  // numerator is not all digits.
  if (slash != std::string::npos) {
    const std::optional<uint64_t> n = parse_unsigned(text.substr(0, slash), kMaxFpsNumerator);
    const std::optional<uint64_t> d = parse_unsigned(text.substr(slash + 1), kMaxFpsDenominator);
    if (!n || !d || *d == 0) return std::nullopt;
    numerator = *n;
    denominator = *d;
  } else if (dot != std::string::npos) {
    const std::string whole = text.substr(0, dot);
    const std::string decimals = text.substr(dot + 1);
    if (decimals.empty() || decimals.size() > kMaxFpsDecimals) return std::nullopt;
    const std::optional<uint64_t> w = parse_unsigned(whole.empty() ? "0" : whole, kMaxFps);
    const std::optional<uint64_t> f = parse_unsigned(decimals, kMaxFpsDenominator);
    if (!w || !f) return std::nullopt;
    // Scaled by the number of decimals written, not by their value, so leading zeros count: 25.05
    // gives 5 over 100 and 2505/100, which is reduced to 501/20 below.
    for (size_t i = 0; i < decimals.size(); ++i) denominator *= 10;
    numerator = *w * denominator + *f;
  } else {
    const std::optional<uint64_t> n = parse_unsigned(text, kMaxFps);
    if (!n) return std::nullopt;
    numerator = *n;
  }
  if (numerator == 0) return std::nullopt;
  const uint64_t common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
  // Compared after reducing and by multiplication, so no fraction is lost: 1000.5 passes the limit
  // on its whole part, becomes 2001/2, and is refused since 2001 is above 2000.
  if (numerator > kMaxFpsNumerator || denominator > kMaxFpsDenominator || numerator > kMaxFps * denominator) {
    return std::nullopt;
  }
  return FrameRate{static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)};
}

std::optional<std::array<int32_t, 2>> parse_offset(const std::string& text) {
  // Splits at the first comma; a second one makes y fail, and so does a space. "-8,16" gives -8
  // and 16.
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::optional<int32_t> x = parse_int32(text.substr(0, comma));
  const std::optional<int32_t> y = parse_int32(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::array<int32_t, 2>{*x, *y};
}

std::optional<std::array<uint32_t, 4>> parse_colors(const std::string& text) {
  std::array<uint32_t, 4> colors{};
  size_t begin = 0;
  for (int i = 0; i < kCustomColorCount; ++i) {
    const size_t end = text.find(',', begin);
    const bool last = i == kCustomColorCount - 1;
    // The fourth colour must be the one with no comma after it, and the others must have one, so
    // three or five colours are refused. On the last turn `end` is npos and the new `begin` is not
    // used again.
    if (last != (end == std::string::npos)) return std::nullopt;
    const std::optional<uint32_t> color = parse_color(text.substr(begin, last ? std::string::npos : end - begin));
    if (!color) return std::nullopt;
    colors[static_cast<size_t>(i)] = *color;
    begin = end + 1;
  }
  return colors;
}

// The source's rate as a fraction: the NTSC rates 24000/1001, 30000/1001 and 60000/1001 stand
// as floats near 23.976, 29.97 and 59.94; whole rates are exact.
std::optional<FrameRate> frame_rate_of_source(float fps) {
  constexpr double kNtscDenominator = 1001;
  constexpr double kNtscNumeratorStep = 1000;
  constexpr double kTolerance = 0.0005;
  // Written as a negation so that a NaN is refused as well.
  if (!(fps > 0)) return std::nullopt;
  // For 29.97 this gives 29.99997, rounded to 30; 30000/1001 is within 0.0005 of the input, so
  // that fraction is returned. For 25 the nearest such rate is 24.975, too far off, and it goes
  // through the decimal text below as "25.000".
  const double ntsc = std::round(fps * kNtscDenominator / kNtscNumeratorStep);
  if (std::fabs(ntsc * kNtscNumeratorStep / kNtscDenominator - fps) < kTolerance &&
      std::fabs(std::round(fps) - fps) >= kTolerance) {
    return parse_frame_rate(std::to_string(static_cast<long>(ntsc * kNtscNumeratorStep)) + "/1001");
  }
  char text[32];
  // Three decimals, so 12.5 becomes "12.500" and then 25/2. A rate that rounds to 0.000 or lies
  // above 1000 gives no value.
  std::snprintf(text, sizeof text, "%.3f", fps);
  return parse_frame_rate(text);
}

CLI::Validator frame_size_check() {
  return text_check([](const std::string& t) { return parse_frame_size(t).has_value(); }, "WxH",
                    "a frame size WxH (each side 1 to 8192)");
}

CLI::Validator frame_rate_check() {
  return text_check([](const std::string& t) { return parse_frame_rate(t).has_value(); }, "FPS",
                    "a frame rate (such as 25, 29.97 or 30000/1001, above 0 and up to 1000)");
}

void add_overlay_options(CLI::App* cmd, OverlayOptions* options) {
  // The check only accepts or refuses; the option keeps its text, and overlay_settings parses it
  // when the settings are made.
  cmd->add_option("--offset", options->offset, "Shift the subtitles by X,Y video pixels (right, down)")
      ->check(text_check([](const std::string& t) { return parse_offset(t).has_value(); }, "X,Y",
                         "an offset X,Y of two whole numbers"));
  add_time_option(cmd, "--delay", &options->delay_ms,
                  "Delay the subtitles by milliseconds (1500) or [HH:]MM:SS[.mmm] (00:01.5); negative: earlier "
                  "(-00:01.5); a frame at t shows the subtitle of t - delay",
                  true);
  CLI::Option* colors =
      cmd->add_option("--colors", options->colors,
                      "Draw pixel values 0 to 3 in these four colours instead of the DVD palette")
          ->check(text_check([](const std::string& t) { return parse_colors(t).has_value(); },
                             "RRGGBB,RRGGBB,RRGGBB,RRGGBB", "four colours RRGGBB separated by commas"));
  CLI::Option* transparent = cmd->add_option("--transparent", options->transparent,
                                             "With --colors: the pixel value (0 to 3) that stays transparent")
                                 ->check(CLI::Range(0, 3));
  // Each needs the other, so --colors without --transparent is refused, and overlay_settings can
  // copy the transparent value whenever colours were given.
  colors->needs(transparent);
  transparent->needs(colors);
  cmd->add_flag(
         "--palette-colors", options->palette_colors,
         "Draw in the DVD palette even where the source starts custom colours (a VobSub index's custom colors: ON)")
      ->excludes(colors);
  cmd->add_flag("--blend", options->blend,
                "Mix the subtitle's colours with the frame by their contrast (0 leaves the frame, 15 covers it) "
                "instead of painting every visible pixel fully; custom colours stay opaque");
  // The negated name counts below zero, so the sign tells which was given. With neither, the
  // function is not called and forced_only stays unset, which leaves the source's wish in force.
  cmd->add_flag_function(
      "--forced-only,!--no-forced-only", [options](int64_t count) { options->forced_only = count > 0; },
      "Draw only the forced subtitles (those shown even with subtitles off), or all of them; unset, as the source "
      "asks (a VobSub index's forced subs:)");
}

// Later steps win: the defaults, then what the source asks for, then the options. The offset,
// forced_only and the colours are changed only when given; the delay and the blending are taken
// from the options in any case.
DrawingSettings overlay_settings(const OverlayOptions& options, const std::optional<DrawingSettings>& asked) {
  DrawingSettings settings = asked ? started_as_asked(DrawingSettings(), *asked) : DrawingSettings();
  if (!options.offset.empty()) {
    // Dereferenced without a test, here and for the colours: the text must have passed the
    // option's check, or come from code that ensures the same.
    const std::array<int32_t, 2> offset = *parse_offset(options.offset);
    settings.offset_x = offset[0];
    settings.offset_y = offset[1];
  }
  settings.time_offset_ms = options.delay_ms;
  settings.blend_by_contrast = options.blend;
  if (options.forced_only) settings.forced_only = *options.forced_only;
  if (!options.colors.empty()) {
    settings.use_custom_colors = true;
    settings.custom_colors = *parse_colors(options.colors);
    settings.transparent_color = options.transparent;
  } else if (options.palette_colors) {
    settings.use_custom_colors = false;
  }
  return settings;
}

void configure_instance(FilterInstance& instance, LoadedSource&& loaded, const OverlayOptions& options) {
  if (instance.source_path != nullptr) *instance.source_path = loaded.source_path;
  if (instance.index_path != nullptr) *instance.index_path = loaded.index_path;
  if (instance.ifo_path != nullptr) *instance.ifo_path = loaded.ifo_path;
  // Worked out before the release below, after which loaded.source no longer holds the source.
  // release() hands it to the instance without deleting it.
  const DrawingSettings settings = overlay_settings(options, loaded.source->initial_settings());
  instance.replace_source(loaded.source.release());
  store_drawing_settings(instance, settings);
}

Status check_drawable(const LoadedSource& loaded) {
  // Asked first, so that a missing index is reported as such and not as a language without
  // subtitles.
  NORVIX_TRY(require_index(loaded));
  const int substream = loaded.source->selected_substream();
  const size_t count = loaded.source->entries[static_cast<size_t>(substream)].size();
  if (count == 0) {
    // A negative language means that none was picked by number, and only the substream is named;
    // otherwise the text reads like "language 2 (substream 4)".
    const std::string language = loaded.language >= 0 ? "language " + std::to_string(loaded.language) + " (substream " +
                                                            std::to_string(substream) + ")"
                                                      : "substream " + std::to_string(substream);
    return Error{loaded.source_path, -1,
                 language + " has no subtitle units; the title's languages: " + language_list(*loaded.source)};
  }
  return success();
}

}  // namespace norvix::cli
