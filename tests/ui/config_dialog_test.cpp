// The configuration dialog's own behaviour: what it shows when it opens, the preview, OK,
// Cancel, the custom colours and the language list.
#include <climits>

#include "source/gif/gif_subpicture_source.h"
#include "tests/ui/dialog_fixture.h"
#include "source/dvd/source_paths.h"

namespace norvix::testing {
namespace {
using namespace ui;

class ConfigDialogTest : public DialogFixture {};

TEST_F(ConfigDialogTest, AFreshInstanceOpensWithNothingToApply) {
  fi->use_custom_colors = true;  // ignored without a source
  open();
  EXPECT_FALSE(view.enabled(kOkButton));
  EXPECT_FALSE(view.enabled(kSaveGifButton));
  EXPECT_FALSE(view.enabled(kCreateIndexButton));
  EXPECT_TRUE(view.enabled(kSelectButton));
  EXPECT_TRUE(view.enabled(kCancelButton));
  EXPECT_FALSE(view.control(kCustomColorsCheck).checked);
  EXPECT_TRUE(view.control(kFirstColorRadio).checked);
  for (int id = kFirstColorRadio + 1; id <= kLastColorRadio; ++id) EXPECT_FALSE(view.control(id).checked) << id;
  for (int id : {1016, 1017, 1018, 1019, 1028, 1029, 1030, 1031, 1040}) EXPECT_FALSE(view.enabled(id)) << id;
  for (int id : {kXUpDown, kYUpDown}) {
    EXPECT_EQ(view.control(id).range_min, 0) << id;
    EXPECT_EQ(view.control(id).range_max, 0) << id;
    EXPECT_EQ(view.control(id).position, 0) << id;
  }
  EXPECT_EQ(view.control(kTimeUpDown).range_min, -1073741824);
  EXPECT_EQ(view.control(kTimeUpDown).range_max, 1073741824);
  EXPECT_EQ(view.text(kTimeEdit), "0");
  EXPECT_EQ(view.text(kSourceText), "");

  // Only the black frame around the middle cell of the 384 x 288 pane.
  std::vector<PaintOp> ops = paint();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_FALSE(ops[0].fill);
  EXPECT_EQ(ops[0].color, 0x000000u);
  EXPECT_EQ(ops[0].rect.left, 20 + 128);
  EXPECT_EQ(ops[0].rect.top, 10 + 96);
  EXPECT_EQ(ops[0].rect.right, 20 + 256);
  EXPECT_EQ(ops[0].rect.bottom, 10 + 192);
  EXPECT_EQ(services.live_brushes(), 0) << "the paint's brushes are deleted after use";

  // Enter on the disabled default button must not end the dialog, nor touch a missing source.
  dialog().command(kOkButton, Notification::kClicked);
  EXPECT_FALSE(view.ended());
}

// The enabling table at opening time, for each kind of source and both custom-colour states.
struct OpeningCase {
  const char* source_path;  // nullptr: no source
  bool use_custom_colors;
  bool ok_and_export;
  bool create_index;
  bool color_controls;
};

class OpeningTable : public DialogFixture, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningTable, EnablesTheControlsOfTheState) {
  const OpeningCase& c = GetParam();
  if (c.source_path != nullptr) {
    install_source({}, c.source_path);
    // A container source says it cannot be indexed; the dialog asks it, not the file name.
    if (has_extension(c.source_path, ".gif")) fi->replace_source(new GifSubpictureSource(c.source_path, 0, nullptr));
  }
  fi->use_custom_colors = c.use_custom_colors;
  fi->transparent_color = 2;
  open();
  EXPECT_EQ(view.enabled(kOkButton), c.ok_and_export);
  EXPECT_EQ(view.enabled(kSaveGifButton), c.ok_and_export);
  EXPECT_EQ(view.enabled(kCreateIndexButton), c.create_index);
  for (int id : {1016, 1017, 1018, 1019, 1028, 1029, 1030, 1031, 1040})
    EXPECT_EQ(view.enabled(id), c.color_controls) << id;
  EXPECT_EQ(view.control(kCustomColorsCheck).checked, c.source_path != nullptr && c.use_custom_colors);
  // The transparent colour's radio button, or "Color 1" without a source.
  const int checked = c.source_path != nullptr ? 1018 : 1016;
  for (int id = kFirstColorRadio; id <= kLastColorRadio; ++id) EXPECT_EQ(view.control(id).checked, id == checked) << id;
}

INSTANTIATE_TEST_SUITE_P(Sources, OpeningTable,
                         ::testing::Values(OpeningCase{nullptr, false, false, false, false},  //
                                           OpeningCase{nullptr, true, false, false,
                                                       false},  // the switch alone enables nothing
                                           OpeningCase{"/dvd/VTS_01_1.VOB", false, true, true, false},
                                           OpeningCase{"/dvd/VTS_01_1.VOB", true, true, true, true},
                                           OpeningCase{"/dvd/subs.gif", false, true, false, false},
                                           OpeningCase{"/dvd/subs.gif", true, true, false, true},
                                           OpeningCase{"/dvd/SUBS.GIF", false, true, false, false}));  // any case

TEST_F(ConfigDialogTest, TheSourceBoxShowsThePathAndTheFileCount) {
  const struct {
    int files;
    const char* suffix;
  } cases[] = {{0, ""}, {1, ""}, {2, " (2x)"}, {3, " (3x)"}};
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (int i = 1; i <= c.files; ++i) names.push_back("VTS_01_" + std::to_string(i) + ".VOB");
    fresh_folder();
    std::vector<std::string> paths = make_files(names);
    install_source(paths, "/dvd/VTS_01_1.VOB");
    open();
    EXPECT_EQ(view.text(kSourceText), std::string("/dvd/VTS_01_1.VOB") + c.suffix) << c.files << " files";
  }
}

TEST_F(ConfigDialogTest, PositionsCountFromTheOuterCellsOfTheGrid) {
  SubpictureSource* source = install_source({}, "/dvd/VTS_01_1.VOB");
  source->video_width = 720;
  source->video_height = 576;
  fi->offset_x = -100;
  fi->offset_y = 50;
  fi->time_offset_ms = -500;
  open();
  EXPECT_EQ(view.control(kXUpDown).range_min, 0);
  EXPECT_EQ(view.control(kXUpDown).range_max, 1440);
  EXPECT_EQ(view.control(kXUpDown).position, 620);
  EXPECT_EQ(view.text(kXEdit), "620");
  EXPECT_EQ(view.control(kYUpDown).range_min, 1152);  // reversed: the up arrow lowers the value
  EXPECT_EQ(view.control(kYUpDown).range_max, 0);
  EXPECT_EQ(view.control(kYUpDown).position, 626);
  EXPECT_EQ(view.text(kTimeEdit), "-500");

  // The red canvas: x = 384 * 620 / 2160 = 110.2, y = 288 * 626 / 1728 = 104.3.
  std::vector<PaintOp> ops = paint();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0].fill);
  EXPECT_EQ(ops[0].color, 0x0000FFu);
  EXPECT_EQ(ops[0].rect.left, 20 + 110);
  EXPECT_EQ(ops[0].rect.top, 10 + 104);
  EXPECT_EQ(ops[0].rect.right, 20 + 110 + 128);
  EXPECT_EQ(ops[0].rect.bottom, 10 + 104 + 96);

  // The Y up arrow lowers the position, the edit's change repaints the pane, and the canvas moves up.
  const int invalidations = view.invalidations();
  view.press_arrow(kYUpDown, true);
  EXPECT_EQ(view.control(kYUpDown).position, 625);
  EXPECT_EQ(view.invalidations(), invalidations + 1);
  std::vector<PaintOp> moved = paint();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].rect.top, 10 + 104);  // 288 * 625 / 1728 = 104.16
  for (int i = 0; i < 60; ++i) view.press_arrow(kYUpDown, true);
  EXPECT_LT(paint()[0].rect.top, ops[0].rect.top);
}

TEST_F(ConfigDialogTest, ThePreviewCanvasFollowsTheLiveXPosition) {
  SubpictureSource* source = install_source({}, "/dvd/VTS_01_1.VOB");
  source->video_width = 720;
  source->video_height = 576;
  open();
  const struct {
    const char* x;
    int left;  // pixels from the pane's left edge
  } cases[] = {
      {"0", 0},       // touches the pane's left edge
      {"720", 128},   // covers the black frame exactly
      {"1440", 256},  // the right outer cell
      {"100", 17},    // 384 * 100 / 2160 = 17.7, cut toward zero
  };
  for (const auto& c : cases) {
    view.type(kXEdit, c.x);
    std::vector<PaintOp> ops = paint();
    ASSERT_EQ(ops.size(), 2u) << c.x;
    EXPECT_EQ(ops[0].rect.left, 20 + c.left) << c.x;
    EXPECT_EQ(ops[0].rect.top, 10 + 96) << c.x;  // Y stays at the frame
    if (c.left == 128) {
      EXPECT_EQ(ops[0].rect.left, ops[1].rect.left);
      EXPECT_EQ(ops[0].rect.right, ops[1].rect.right);
      EXPECT_EQ(ops[0].rect.bottom, ops[1].rect.bottom);
    }
  }
  EXPECT_EQ(fi->offset_x, 100 - 720) << "the instance follows the live position, for the host's preview";
}

TEST_F(ConfigDialogTest, WithoutAVideoSizeOnlyTheFrameIsDrawn) {
  for (auto size : {std::pair<int, int>{0, 576}, {720, 0}, {0, 0}}) {
    SubpictureSource* source = install_source({}, "/dvd/VTS_01_1.VOB");
    source->video_width = size.first;
    source->video_height = size.second;
    open();
    std::vector<PaintOp> ops = paint();
    ASSERT_EQ(ops.size(), 1u) << size.first << "x" << size.second;
    EXPECT_FALSE(ops[0].fill);
  }
}

TEST_F(ConfigDialogTest, TextChangesOfTheOffsetEditsRepaintThePreview) {
  open();
  const int before = view.invalidations();
  EXPECT_TRUE(dialog().command(kXEdit, Notification::kTextChanged));
  EXPECT_TRUE(dialog().command(kYEdit, Notification::kTextChanged));
  EXPECT_FALSE(dialog().command(kXEdit, Notification::kOther));
  EXPECT_TRUE(dialog().command(kTimeEdit, Notification::kTextChanged)) << "stored, but not in the pane";
  EXPECT_FALSE(dialog().command(4242, Notification::kClicked));
  EXPECT_EQ(view.invalidations(), before + 2);
}

TEST_F(ConfigDialogTest, OkAppliesTheControlsAndEndsWithZero) {
  SubpictureSource* source = install_source({}, "/dvd/VTS_01_1.VOB");
  source->video_width = 720;
  source->video_height = 576;
  source->language_codes = {0x656E, 0x6465, 0x6672};
  fi->use_custom_colors = true;
  // Platform colours 0x00BBGGRR; custom colours are 0x00RRGGBB.
  fi->color_brushes[0] = services.create_brush(0x000000FF);
  fi->color_brushes[1] = services.create_brush(0x00FF0000);
  fi->color_brushes[2] = services.create_brush(0x00123456);
  // Button 4 has no brush (the first subpicture never decoded): it stands for black.
  open();
  view.click(1019);
  ASSERT_TRUE(view.control(1019).checked);
  view.list_select(kLanguageList, 2);
  view.type(kXEdit, "700");
  view.type(kYEdit, "600");
  view.type(kTimeEdit, "40000");
  view.click(kOkButton);

  ASSERT_EQ(view.ended(), 0);
  EXPECT_EQ(source->selected_substream(), 2);
  EXPECT_EQ(fi->transparent_color, 3);
  EXPECT_EQ(fi->custom_colors[0], 0x00FF0000u);
  EXPECT_EQ(fi->custom_colors[1], 0x000000FFu);
  EXPECT_EQ(fi->custom_colors[2], 0x00563412u);
  EXPECT_EQ(fi->custom_colors[3], 0x00000000u);
  EXPECT_EQ(fi->offset_x, -20);
  EXPECT_EQ(fi->offset_y, 24);
  EXPECT_EQ(fi->time_offset_ms, 40000);
}

TEST_F(ConfigDialogTest, OkWithoutALanguageSelectionSelectsStream31) {
  SubpictureSource* source = install_source({}, "/dvd/VTS_01_1.VOB");
  source->image.decoded_entry = 4;
  open();
  ASSERT_EQ(view.list_selection(kLanguageList), -1);
  view.click(kOkButton);
  EXPECT_EQ(source->selected_substream(), 31);
  EXPECT_EQ(source->image.decoded_entry, -1) << "a change of stream discards the picture";
}

TEST_F(ConfigDialogTest, ATimeOffsetSurvivesOkAndShowsWhenTheDialogOpensAgain) {
  install_source({}, "/dvd/VTS_01_1.VOB");
  open();
  for (int i = 0; i < 500; ++i) view.press_arrow(kTimeUpDown, false);
  EXPECT_EQ(view.text(kTimeEdit), "-500");
  view.click(kOkButton);
  EXPECT_EQ(fi->time_offset_ms, -500);

  FakeDialogView again;
  ConfigDialog(fi, &again, &services, &session).initialise();
  EXPECT_EQ(again.text(kTimeEdit), "-500");
  EXPECT_EQ(again.control(kTimeUpDown).position, -500);
}

// A typed "-500" is -500 in the instance at once and after OK; a text that is no offset (the edit
// lets one through only on its way to a number) stores nothing, and OK refuses it, saying why and
// giving the edit the focus.
TEST_F(ConfigDialogTest, ATypedNegativeOffsetIsStoredAndATextThatIsNoNumberIsRefusedByOk) {
  install_source({}, "/dvd/VTS_01_1.VOB");
  fi->time_offset_ms = 250;
  open();
  view.type(kTimeEdit, "-");
  EXPECT_EQ(fi->time_offset_ms, 250) << "a lone minus is on its way to a number";
  view.type(kTimeEdit, "-500");
  EXPECT_EQ(fi->time_offset_ms, -500);
  for (const char* text : {"-", "", "1073741825", "12a"}) {
    view.type(kTimeEdit, text);
    EXPECT_EQ(fi->time_offset_ms, -500) << '"' << text << '"';
    view.click(kOkButton);
    EXPECT_FALSE(view.ended()) << '"' << text << '"';
    ASSERT_EQ(services.messages.size(), 1u) << '"' << text << '"';
    EXPECT_EQ(services.messages[0].kind, MessageKind::kError);
    EXPECT_NE(services.messages[0].text.find("-1073741824 to 1073741824"), std::string::npos);
    EXPECT_EQ(view.focused(), kTimeEdit);
    services.messages.clear();
  }
  view.type(kTimeEdit, "-500");
  view.click(kOkButton);
  EXPECT_EQ(view.ended(), 0);
  EXPECT_EQ(fi->time_offset_ms, -500);
  EXPECT_TRUE(services.messages.empty());
}

// Beside X and Y: the shift they stand for, in pixels, with a true minus sign.
TEST_F(ConfigDialogTest, TheShiftLineFollowsXAndY) {
  EXPECT_EQ(shift_text(-10, 0), "shift \u221210, +0");
  EXPECT_EQ(shift_text(24, -30), "shift +24, \u221230");
  EXPECT_EQ(shift_text(INT32_MIN, INT32_MAX), "shift \u22122147483648, +2147483647");

  open();
  EXPECT_EQ(view.text(kShiftText), "") << "no source: nothing to shift";
  SubpictureSource* source = install_source({}, "/dvd/VTS_01_1.VOB");
  source->video_width = 720;
  source->video_height = 576;
  fi->offset_x = -10;
  open();
  EXPECT_EQ(view.text(kShiftText), "shift \u221210, +0");
  view.type(kXEdit, "744");
  EXPECT_EQ(view.text(kShiftText), "shift +24, +0");
  // The reversed Y range: its up arrow moves the subtitle up.
  view.press_arrow(kYUpDown, true);
  EXPECT_EQ(view.text(kShiftText), "shift +24, \u22121");
}

// Every setting the picture shows is in the instance while the user tries it (the host's
// preview draws the instance), and Cancel puts each one back.
TEST_F(ConfigDialogTest, TheInstanceFollowsEveryEditAndCancelPutsItBack) {
  SubpictureSource* source = install_source({}, "/dvd/VTS_01_1.VOB");
  source->language_codes = {0x656E, 0x6465};
  source->video_width = 720;
  source->video_height = 576;
  fi->offset_x = -10;
  fi->offset_y = 20;
  fi->time_offset_ms = 300;
  fi->use_custom_colors = true;
  fi->transparent_color = 2;
  fi->custom_colors = {1, 2, 3, 4};
  open();
  view.choose(kLanguageList, 1);
  EXPECT_EQ(source->selected_substream(), 1);
  view.type(kTimeEdit, "1234");
  EXPECT_EQ(fi->time_offset_ms, 1234);
  view.type(kXEdit, "700");
  EXPECT_EQ(fi->offset_x, -20);
  view.press_arrow(kYUpDown, true);  // the reversed range: up lowers the value
  EXPECT_EQ(fi->offset_y, 19);
  view.click(kFirstColorRadio + 3);
  EXPECT_EQ(fi->transparent_color, 3);
  EXPECT_EQ(fi->custom_colors, (std::array<uint32_t, 4>{0, 0, 0, 0})) << "the buttons have no brushes: black";
  view.click(kForcedOnlyCheck);
  view.click(kBlendCheck);
  EXPECT_TRUE(fi->forced_only);
  EXPECT_TRUE(fi->blend_by_contrast);

  view.click(kCancelButton);
  EXPECT_EQ(view.ended(), 1);
  EXPECT_EQ(source->selected_substream(), 0);
  EXPECT_EQ(fi->time_offset_ms, 300);
  EXPECT_EQ(fi->offset_x, -10);
  EXPECT_EQ(fi->offset_y, 20);
  EXPECT_EQ(fi->transparent_color, 2);
  EXPECT_EQ(fi->custom_colors, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(fi->forced_only);
  EXPECT_FALSE(fi->blend_by_contrast);
}

// The two option boxes: shown as the instance holds them, stored by OK only.
TEST_F(ConfigDialogTest, TheOptionBoxesShowTheInstanceAndOnlyOkStoresThem) {
  const struct {
    bool forced_before, blend_before;
    std::vector<int> clicks;
    int end_button;
    bool forced_after, blend_after;
  } cases[] = {
      {false, false, {kForcedOnlyCheck}, kOkButton, true, false},
      {false, false, {kBlendCheck}, kOkButton, false, true},
      {true, true, {kForcedOnlyCheck, kBlendCheck}, kOkButton, false, false},
      {true, false, {}, kOkButton, true, false},
      {false, false, {kForcedOnlyCheck, kBlendCheck}, kCancelButton, false, false},
      {true, true, {kForcedOnlyCheck, kBlendCheck}, kCancelButton, true, true},
  };
  install_source({}, "/dvd/VTS_01_1.VOB");
  for (const auto& c : cases) {
    FakeDialogView window;
    window.dispatch = [&](int id, Notification n) { ConfigDialog(fi, &window, &services, &session).command(id, n); };
    fi->forced_only = c.forced_before;
    fi->blend_by_contrast = c.blend_before;
    ConfigDialog(fi, &window, &services, &session).initialise();
    EXPECT_EQ(window.control(kForcedOnlyCheck).checked, c.forced_before);
    EXPECT_EQ(window.control(kBlendCheck).checked, c.blend_before);
    for (int id : c.clicks) window.click(id);
    window.click(c.end_button);
    ASSERT_TRUE(window.ended());
    EXPECT_EQ(fi->forced_only, c.forced_after) << c.end_button << " " << c.clicks.size();
    EXPECT_EQ(fi->blend_by_contrast, c.blend_after) << c.end_button << " " << c.clicks.size();
  }
  // Without a source they show what the instance holds too.
  fi->replace_source(nullptr);
  fi->forced_only = true;
  FakeDialogView window;
  ConfigDialog(fi, &window, &services, &session).initialise();
  EXPECT_TRUE(window.control(kForcedOnlyCheck).checked);
}

// Cancel keeps the custom-colour switch. Turned on in this showing, it takes the colours its
// buttons show and the checked transparent colour with it; otherwise the colours stay what the
// last OK stored (a colour picked and cancelled reaches them only by a later OK).
TEST_F(ConfigDialogTest, ASwitchTurnedOnSurvivesCancelWithTheColoursItsButtonsShow) {
  constexpr uint32_t kStored = 0x00111111;
  const struct {
    const char* what;
    bool on_at_open;
    int switch_clicks;
    bool pick_colour;  // a new colour for button 1, platform 0x00FF0000 (blue)
    bool stored_from_buttons;
  } cases[] = {
      {"turned on", false, 1, false, true},          {"turned on, colour picked", false, 1, true, true},
      {"turned on and off", false, 2, false, false}, {"on, colour picked", true, 0, true, false},
      {"turned off", true, 1, false, false},         {"turned off and on", true, 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install_source({}, "/dvd/VTS_01_1.VOB");
    for (BrushHandle& brush : fi->color_brushes) services.delete_brush(brush);
    fi->color_brushes = {services.create_brush(0x000000FF), services.create_brush(0x0000FF00), nullptr,
                         services.create_brush(0x00FFFFFF)};
    fi->custom_colors = {kStored, kStored, kStored, kStored};
    fi->transparent_color = 0;
    fi->use_custom_colors = c.on_at_open;
    FakeDialogView window;
    window.dispatch = [&](int id, Notification n) { ConfigDialog(fi, &window, &services, &session).command(id, n); };
    ConfigDialog(fi, &window, &services, &session).initialise();
    for (int i = 0; i < c.switch_clicks; ++i) {
      window.click(kCustomColorsCheck);
      if (c.pick_colour && fi->use_custom_colors) {
        services.color_answers.push_back(0x00FF0000);
        window.click(kFirstColorButton + 1);
      }
    }
    if (c.pick_colour && c.switch_clicks == 0) {
      services.color_answers.push_back(0x00FF0000);
      window.click(kFirstColorButton + 1);
    }
    window.click(kFirstColorRadio + 2);  // "Color 3", where the radio buttons are enabled
    window.click(kCancelButton);
    ASSERT_EQ(window.ended(), 1);
    EXPECT_EQ(fi->use_custom_colors, c.on_at_open != (c.switch_clicks % 2 == 1));
    if (c.stored_from_buttons) {
      // As 0x00RRGGBB; the button without a brush stands for black.
      const uint32_t second = c.pick_colour ? 0x000000FFu : 0x0000FF00u;
      EXPECT_EQ(fi->custom_colors, (std::array<uint32_t, 4>{0x00FF0000u, second, 0u, 0x00FFFFFFu}));
      EXPECT_EQ(fi->transparent_color, 2);
    } else {
      EXPECT_EQ(fi->custom_colors, (std::array<uint32_t, 4>{kStored, kStored, kStored, kStored}));
      EXPECT_EQ(fi->transparent_color, 0);
    }
  }
}

TEST_F(ConfigDialogTest, EscapeAndTheCloseBoxAreRefusedWhileCancelIsDisabled) {
  open();
  view.enable(kCancelButton, false);  // as while a job runs
  EXPECT_FALSE(dialog().close_allowed());
  view.press_escape();
  EXPECT_FALSE(view.ended());
  view.enable(kCancelButton, true);
  EXPECT_TRUE(dialog().close_allowed());
  view.press_escape();
  EXPECT_EQ(view.ended(), 1);
}

TEST_F(ConfigDialogTest, CustomColorsSwitchesTheColourControls) {
  install_source({}, "/dvd/VTS_01_1.VOB");
  open();
  ASSERT_FALSE(fi->use_custom_colors);
  view.click(kCustomColorsCheck);
  EXPECT_TRUE(fi->use_custom_colors);
  EXPECT_TRUE(view.control(kCustomColorsCheck).checked);
  for (int id : {1016, 1017, 1018, 1019, 1028, 1029, 1030, 1031, 1040}) EXPECT_TRUE(view.enabled(id)) << id;
  for (int id = kFirstColorButton; id <= kLastColorButton; ++id) EXPECT_EQ(view.control(id).repaints, 1) << id;

  // Twice: as it was.
  view.click(kCustomColorsCheck);
  EXPECT_FALSE(fi->use_custom_colors);
  EXPECT_FALSE(view.control(kCustomColorsCheck).checked);
  for (int id : {1016, 1017, 1018, 1019, 1028, 1029, 1030, 1031, 1040}) EXPECT_FALSE(view.enabled(id)) << id;
}

TEST_F(ConfigDialogTest, AColourButtonRunsTheColourDialogOnlyWhileCustomColorsAreOn) {
  install_source({}, "/dvd/VTS_01_1.VOB");
  open();
  // Disabled group: a stray command does nothing.
  dialog().command(kFirstColorButton, Notification::kClicked);
  EXPECT_TRUE(services.color_initials.empty());

  view.click(kCustomColorsCheck);
  // No brush yet: the colour dialog starts from black; cancelling it changes nothing.
  services.color_answers.push_back(std::nullopt);
  view.click(kFirstColorButton + 1);
  ASSERT_EQ(services.color_initials.size(), 1u);
  EXPECT_EQ(services.color_initials[0], 0u);
  EXPECT_EQ(fi->color_brushes[1], nullptr);

  // Confirmed: a new brush of the colour, the button repaints.
  services.color_answers.push_back(0x00336699);
  const int repaints = view.control(kFirstColorButton + 1).repaints;
  view.click(kFirstColorButton + 1);
  BrushHandle first = fi->color_brushes[1];
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(services.brush_color(first), 0x00336699u);
  EXPECT_EQ(view.control(kFirstColorButton + 1).repaints, repaints + 1);

  // Again: the dialog starts from the brush's colour, the old brush is deleted.
  services.color_answers.push_back(0x00000080);
  view.click(kFirstColorButton + 1);
  EXPECT_EQ(services.color_initials.back(), 0x00336699u);
  EXPECT_FALSE(services.is_live_brush(first));
  EXPECT_EQ(services.brush_color(fi->color_brushes[1]), 0x00000080u);
  EXPECT_EQ(services.live_brushes(), 1);
}

TEST_F(ConfigDialogTest, AChosenColourSurvivesCancelButReachesTheCustomColoursOnlyByOk) {
  install_source({}, "/dvd/VTS_01_1.VOB");
  fi->use_custom_colors = true;
  open();
  services.color_answers.push_back(0x0000FF00);
  view.click(kFirstColorButton);
  view.click(kCancelButton);
  ASSERT_EQ(view.ended(), 1);
  EXPECT_EQ(fi->custom_colors[0], 0u);
  ASSERT_NE(fi->color_brushes[0], nullptr);

  // The next opening shows the new brush on the button; OK then takes it.
  FakeDialogView again;
  ConfigDialog next(fi, &again, &services, &session);
  next.initialise();
  EXPECT_EQ(next.button_brush(kFirstColorButton), fi->color_brushes[0]);
  next.command(kOkButton, Notification::kClicked);
  EXPECT_EQ(fi->custom_colors[0], 0x0000FF00u);
}

TEST_F(ConfigDialogTest, OnlyColourButtonsGetABrushAndOnlyWhileTheGroupIsEnabled) {
  install_source({}, "/dvd/VTS_01_1.VOB");
  for (size_t i = 0; i < 4; ++i) fi->color_brushes[i] = services.create_brush(static_cast<ColorValue>(i));
  open();
  for (int id = kFirstColorButton; id <= kLastColorButton; ++id) EXPECT_EQ(dialog().button_brush(id), nullptr) << id;
  view.click(kCustomColorsCheck);
  for (int id = kFirstColorButton; id <= kLastColorButton; ++id) {
    EXPECT_EQ(dialog().button_brush(id), fi->color_brushes[static_cast<size_t>(id - kFirstColorButton)]) << id;
  }
  for (int id : {kOkButton, kCancelButton, kSelectButton, kSaveGifButton, kFirstColorRadio, 1027, 1032}) {
    EXPECT_EQ(dialog().button_brush(id), nullptr) << id;
  }
  fi->color_brushes[2] = nullptr;  // (still owned by the fake services' records)
  EXPECT_EQ(dialog().button_brush(1030), nullptr);
}

}  // namespace
}  // namespace norvix::testing
