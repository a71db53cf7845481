// The drawing options of render, burn and hardsub: parsed by the command's own parser and
// turned into the drawing settings, over what a source's file asks for.
#include "cli/overlay_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/settings_fixtures.h"

namespace norvix::cli {
namespace {
using testing::config_line_of;
using testing::every_field_set;

// The settings that `arguments` give over `asked`; nothing when the parser refuses them.
std::optional<DrawingSettings> settings_of_arguments(const std::string& arguments,
                                                     const std::optional<DrawingSettings>& asked) {
  CLI::App app;
  OverlayOptions options;
  add_overlay_options(&app, &options);
  try {
    app.parse(arguments, false);
  } catch (const CLI::ParseError&) {
    return std::nullopt;
  }
  return overlay_settings(options, asked);
}

TEST(OverlayOptions, EveryOptionReachesItsSetting) {
  std::optional<DrawingSettings> settings = settings_of_arguments(
      "--offset=-21,34 --delay 517 --colors 102030,405060,708090,A0B0C0 --transparent 2 --forced-only --blend",
      std::nullopt);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(config_line_of(*settings), config_line_of(every_field_set()));
}

TEST(OverlayOptions, WhatIsNotGivenStartsAsTheSourceAsks) {
  // A VobSub index's org: 30,40, custom colors: ON with tridx 0100 and forced subs: ON.
  DrawingSettings asked;
  asked.offset_x = 30;
  asked.offset_y = 40;
  asked.use_custom_colors = true;
  asked.custom_colors = {0x111111, 0x222222, 0x333333, 0x444444};
  asked.transparent_color = 1;
  asked.forced_only = true;
  // What a file cannot ask for stays as the options say.
  asked.time_offset_ms = 999;
  asked.blend_by_contrast = true;

  DrawingSettings as_asked = asked;
  as_asked.time_offset_ms = 0;
  as_asked.blend_by_contrast = false;
  struct Case {
    const char* arguments;
    std::optional<DrawingSettings> asked;
    DrawingSettings expected;
  };
  DrawingSettings moved = as_asked;
  moved.offset_x = -5;
  moved.offset_y = 6;
  DrawingSettings palette = as_asked;
  palette.use_custom_colors = false;
  DrawingSettings all_units = as_asked;
  all_units.forced_only = false;
  DrawingSettings recoloured = as_asked;
  recoloured.custom_colors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  recoloured.transparent_color = 3;
  DrawingSettings delayed = as_asked;
  delayed.time_offset_ms = -40;
  delayed.blend_by_contrast = true;
  DrawingSettings only_forced;
  only_forced.forced_only = true;
  const Case cases[] = {
      {"", std::nullopt, DrawingSettings()},
      {"--forced-only", std::nullopt, only_forced},
      {"", asked, as_asked},
      {"--offset=-5,6", asked, moved},
      {"--palette-colors", asked, palette},
      {"--no-forced-only", asked, all_units},
      {"--colors FF0000,00FF00,0000FF,FFFFFF --transparent 3", asked, recoloured},
      {"--delay -40 --blend", asked, delayed},
  };
  for (const Case& c : cases) {
    std::optional<DrawingSettings> settings = settings_of_arguments(c.arguments, c.asked);
    ASSERT_TRUE(settings.has_value()) << c.arguments;
    EXPECT_EQ(config_line_of(*settings), config_line_of(c.expected)) << c.arguments << (c.asked ? " (asked)" : "");
  }
}

TEST(OverlayOptions, ColoursComeWithTheirTransparentValueOrNotAtAll) {
  for (const char* refused :
       {"--colors 102030,405060,708090,A0B0C0", "--transparent 1", "--colors 102030,405060,708090 --transparent 1",
        "--transparent 4 --colors 102030,405060,708090,A0B0C0",
        "--palette-colors --colors 102030,405060,708090,A0B0C0 --transparent 1"}) {
    EXPECT_FALSE(settings_of_arguments(refused, std::nullopt).has_value()) << refused;
  }
}

}  // namespace
}  // namespace norvix::cli
