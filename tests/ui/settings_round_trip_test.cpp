// The drawing settings as one value on every path they travel: a saved script line replayed
// into an instance, shown by the dialog and taken back by OK (or put back by Cancel), copied
// by the host, and saved as a line again. Every field is set away from its default, so a
// field that one path forgets comes back changed.
#include <filesystem>

#include "module/filter_module.h"
#include "source/opener/source_opener.h"
#include "tests/support/settings_fixtures.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/color_value.h"

namespace norvix::testing {
namespace {
using namespace ui;

// The module's brushes are the test's: the dialog reads their colours back.
FakeServices* g_brush_services = nullptr;
BrushHandle make_test_brush(uint32_t color) { return g_brush_services->create_brush(color); }
BrushHandle copy_test_brush(BrushHandle brush) {
  return g_brush_services->create_brush(g_brush_services->brush_color(brush));
}
void delete_test_brush(BrushHandle brush) { g_brush_services->delete_brush(brush); }

class SettingsRoundTrip : public DialogFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.load(VirtualdubFilterModuleInit2, VirtualdubFilterModuleDeinit, nullptr));
    g_brush_services = &services;
    set_brush_maker(make_test_brush);
    set_brush_copier(copy_test_brush);
    set_brush_deleter(delete_test_brush);
    // The sample title set with its disc table beside it (its one title is known) and its index.
    copy_sample_dvd();
    std::filesystem::copy_file(std::filesystem::path(sample_dvd_dir()) / "VIDEO_TS" / "VIDEO_TS.IFO",
                               std::filesystem::path(folder) / "VIDEO_TS.IFO");
    SourceRequest request;
    request.paths = {folder + "/VTS_01_1.VOB"};
    request.load_index = false;
    Result<OpenedSource> opened = open_source(request);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    ASSERT_TRUE(opened->title_source()->create_index(opened->index_path).ok());
    stored_.source_path = folder + "/VTS_01_1.VOB";
    stored_.ifo_path = folder + "/VTS_01_0.ifo";
    stored_.substream = 1;
    stored_.drawing = every_field_set();
    stored_.title = 1;
  }
  ~SettingsRoundTrip() override {
    for (HostInstance* instance : instances_) host_.release(instance);
    set_brush_maker(nullptr);
    set_brush_copier(nullptr);
    set_brush_deleter(nullptr);
    g_brush_services = nullptr;
    fi = instance_of(&area.activation);  // the fixture's own instance again
  }

  // A new instance of the host's, set up by the saved line of `settings`.
  HostInstance* replayed(const ConfigSettings& settings) {
    HostInstance* instance = host_.create();
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr) return nullptr;
    instances_.push_back(instance);
    std::string error;
    EXPECT_TRUE(host_.run_script(instance, config_call(settings), &error)) << error;
    return instance;
  }
  std::string saved_line(HostInstance* instance) { return host_.script_line(instance).value_or("(nothing saved)"); }
  // The dialog of `instance` opens as the host's configuration callback opens it (the window's
  // controls as the last showing left them, which the opening sets again).
  void open_dialog(HostInstance* instance) {
    fi = instance_of(&instance->activation);
    session = DialogSession();
    open();
    ASSERT_NE(fi->source, nullptr);
  }
  // Every control changed to show `to` (the custom-colour switch last, when it changes).
  void edit_every_control(const ConfigSettings& to) {
    const DrawingSettings& d = to.drawing;
    view.type(kXEdit, std::to_string(d.offset_x + fi->source->video_width));
    view.type(kYEdit, std::to_string(d.offset_y + fi->source->video_height));
    view.type(kTimeEdit, std::to_string(d.time_offset_ms));
    if (view.control(kForcedOnlyCheck).checked != d.forced_only) view.click(kForcedOnlyCheck);
    if (view.control(kBlendCheck).checked != d.blend_by_contrast) view.click(kBlendCheck);
    for (int i = 0; i < kColorCount; ++i) {
      services.color_answers.push_back(swap_red_blue(d.custom_colors[static_cast<size_t>(i)]));
      view.click(kFirstColorButton + i);
    }
    view.click(kFirstColorRadio + d.transparent_color);
    view.choose(kLanguageList, to.substream);
    if (view.control(kCustomColorsCheck).checked != d.use_custom_colors) view.click(kCustomColorsCheck);
  }
  // Other values for every setting the dialog shows.
  ConfigSettings edited() const {
    ConfigSettings to = stored_;
    to.substream = 0;
    to.drawing.offset_x = 13;
    to.drawing.offset_y = -8;
    to.drawing.time_offset_ms = -250;
    to.drawing.custom_colors = {0x010203, 0x040506, 0x070809, 0x0A0B0C};
    to.drawing.transparent_color = 3;
    to.drawing.forced_only = false;
    to.drawing.blend_by_contrast = false;
    return to;
  }

  HostModel host_;
  std::vector<HostInstance*> instances_;
  ConfigSettings stored_;
};

TEST_F(SettingsRoundTrip, ASavedLineComesBackThroughTheInstanceTheDialogAndACopy) {
  const std::string line = config_call(stored_);
  HostInstance* instance = replayed(stored_);
  EXPECT_EQ(saved_line(instance), line) << "replayed";

  open_dialog(instance);
  view.click(kOkButton);
  EXPECT_EQ(view.ended(), 0);
  EXPECT_EQ(saved_line(instance), line) << "shown and taken back by OK";

  open_dialog(instance);
  edit_every_control(edited());
  view.click(kCancelButton);
  EXPECT_EQ(view.ended(), 1);
  EXPECT_EQ(saved_line(instance), line) << "tried out and put back by Cancel";

  HostInstance* copy = host_.clone(instance);
  instances_.push_back(copy);
  EXPECT_EQ(saved_line(copy), line) << "copied by the host";
}

TEST_F(SettingsRoundTrip, OkTakesEverySettingTheControlsShow) {
  HostInstance* instance = replayed(stored_);
  for (bool custom_colors : {true, false}) {
    ConfigSettings to = edited();
    to.drawing.use_custom_colors = custom_colors;
    SCOPED_TRACE(custom_colors ? "custom colours kept on" : "custom colours switched off");
    open_dialog(instance);
    edit_every_control(to);
    view.click(kOkButton);
    EXPECT_EQ(view.ended(), 0);
    EXPECT_EQ(saved_line(instance), config_call(to));
    // And the line replays to the same instance.
    EXPECT_EQ(saved_line(replayed(to)), config_call(to));
  }
}

}  // namespace
}  // namespace norvix::testing
