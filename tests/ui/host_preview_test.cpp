// "Show preview": the dialog drives the host's preview window (the host model's, through the
// same table of methods a real host hands over) and the window draws what the instance holds
// at each moment, with the instance's own callbacks.
#include <algorithm>
#include <thread>

#include "host/overlay.h"
#include "module/instance_callbacks.h"
#include "tests/ui/dialog_fixture.h"

namespace norvix::testing {
namespace {
using namespace ui;

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 576;

// The changed pixels of a frame: how many, and their bounding box.
struct Drawn {
  size_t count = 0;
  int left = kWidth, top = kHeight, right = 0, bottom = 0;
};

Drawn drawn(const std::vector<uint32_t>& frame, uint32_t background) {
  Drawn d;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (frame[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] == background) continue;
      ++d.count;
      d.left = std::min(d.left, x);
      d.top = std::min(d.top, y);
      d.right = std::max(d.right, x + 1);
      d.bottom = std::max(d.bottom, y + 1);
    }
  }
  return d;
}

FilterRecord filter_callbacks() {
  FilterRecord record{};
  record.run = filter_run;
  record.param = filter_param_or_end;
  record.start = filter_start_prepared;
  record.end = filter_param_or_end;
  return record;
}

class HostPreviewTest : public DialogFixture {
 protected:
  HostPreviewTest() : record(filter_callbacks()), preview(&record, &area.activation, nullptr) {
    preview.enable_window = [this](WindowHandle window, bool enabled) {
      view.enable(FakeDialogView::control_id(window), enabled);
    };
    area.activation.preview = preview.object();
    session.preview = HostPreview(preview.object());
  }

  // The sample title set, selected and indexed; the preview at a frame that shows the first
  // unit of the first language.
  void open_indexed_sample() {
    copy_sample_dvd();
    open();
    services.file_answers.push_back(chosen({folder + "/VTS_01_1.VOB"}, kBothOptions));
    view.click(kSelectButton);
    view.click(kCreateIndexButton);
    ASSERT_TRUE(view.enabled(kOkButton));
    const std::vector<SubpictureEntry>& units =
        fi->source->entries[static_cast<size_t>(fi->source->selected_substream())];
    ASSERT_FALSE(units.empty());
    // 25 frames a second: the frame 200 ms into the first unit.
    preview.load_video(kWidth, kHeight, 25, 1, (units[0].start_ms + 200) * 25 / 1000);
    // The host's button as InitButton left it at opening (no video then): the dialog asks again
    // at every opening, so open once more with the video loaded.
    open();
  }

  Drawn shown() { return drawn(preview.shown_frame(), preview.background()); }

  FilterRecord record;
  PreviewModel preview;
};

TEST_F(HostPreviewTest, TheHostEnablesTheButtonOnlyWithAVideo) {
  open();
  EXPECT_EQ(preview.calls(), std::vector<std::string>{"InitButton"});
  EXPECT_EQ(preview.button(), view.control_window(kShowPreviewButton));
  EXPECT_FALSE(view.enabled(kShowPreviewButton)) << "no video loaded";
  preview.load_video(kWidth, kHeight, 25, 1, 0);
  open();
  EXPECT_TRUE(view.enabled(kShowPreviewButton));
}

TEST_F(HostPreviewTest, WithoutAPreviewTheButtonStaysDisabledAndDoesNothing) {
  session.preview = HostPreview();
  area.activation.preview = nullptr;
  install_source({}, "/dvd/VTS_01_1.VOB");
  open();
  EXPECT_FALSE(view.enabled(kShowPreviewButton));
  EXPECT_TRUE(dialog().command(kShowPreviewButton, Notification::kClicked));
  view.type(kTimeEdit, "40");
  view.click(kOkButton);
  EXPECT_EQ(view.ended(), 0);
  EXPECT_TRUE(preview.calls().empty());
}

TEST_F(HostPreviewTest, ToggleShowsTheInstanceAndEveryEditRedrawsItWithoutANewStart) {
  open_indexed_sample();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(view.enabled(kShowPreviewButton));
  view.click(kShowPreviewButton);
  ASSERT_TRUE(preview.shown());
  EXPECT_EQ(preview.parent(), FakeDialogView::kWindow);
  EXPECT_EQ(preview.starts(), 1);
  const Drawn first = shown();
  ASSERT_GT(first.count, 100u) << "the first unit is drawn into the preview's frame";

  // Each edit: one RedoFrame, no new start, and the frame as the changed instance draws it.
  int redraws = preview.count("RedoFrame");
  auto edited = [&](const char* what) {
    EXPECT_EQ(preview.count("RedoFrame"), ++redraws) << what;
    EXPECT_EQ(preview.starts(), 1) << what;
    return shown();
  };
  view.type(kXEdit, std::to_string(kWidth + 24));
  Drawn moved = edited("X");
  EXPECT_EQ(moved.left, first.left + 24);
  EXPECT_EQ(moved.right, first.right + 24);
  EXPECT_EQ(moved.top, first.top);
  view.type(kYEdit, std::to_string(kHeight - 30));
  moved = edited("Y");
  EXPECT_EQ(moved.left, first.left + 24);
  EXPECT_EQ(moved.top, first.top - 30);
  view.type(kTimeEdit, "600000");
  EXPECT_EQ(edited("time offset").count, 0u) << "ten minutes later nothing is due yet";
  view.type(kTimeEdit, "0");
  EXPECT_EQ(edited("time offset back").count, first.count);
  view.click(kForcedOnlyCheck);
  EXPECT_EQ(edited("forced only").count, 0u) << "the sample's units are not forced";
  view.click(kForcedOnlyCheck);
  EXPECT_EQ(edited("all units").count, first.count);
  const std::vector<uint32_t> english = preview.shown_frame();
  view.choose(kLanguageList, 1);
  EXPECT_NE(edited("language").count, 0u);
  EXPECT_NE(preview.shown_frame(), english) << "another language's unit";
  view.click(kBlendCheck);
  edited("blend");
  EXPECT_TRUE(fi->blend_by_contrast);
  view.click(kCustomColorsCheck);
  edited("custom colours");
  services.color_answers.push_back(0x00FF00FF);  // magenta, platform form
  view.click(kFirstColorButton + 2);             // value 2: the sample's fill
  edited("colour");
  const std::vector<uint32_t> frame = preview.shown_frame();
  EXPECT_NE(std::count(frame.begin(), frame.end(), 0x00FF00FFu), 0) << "the chosen colour is drawn";
  view.click(kFirstColorRadio + 2);
  edited("transparent colour");
  const std::vector<uint32_t> clear = preview.shown_frame();
  EXPECT_EQ(std::count(clear.begin(), clear.end(), 0x00FF00FFu), 0) << "the fill is transparent now";

  // OK: the window is closed before the dialog ends.
  preview.on_call = [&](const std::string& method) {
    if (method == "Close") {
      EXPECT_FALSE(view.ended()) << "Close after the dialog ended";
    }
  };
  view.click(kOkButton);
  EXPECT_EQ(view.ended(), 0);
  EXPECT_FALSE(preview.shown());
  EXPECT_FALSE(preview.started()) << "the chain the window ran has ended";
  EXPECT_EQ(preview.calls().back(), "Close");
}

TEST_F(HostPreviewTest, ANewSourceOrIndexRestartsThePreviewAndCancelClosesIt) {
  open_indexed_sample();
  if (HasFatalFailure()) return;
  view.click(kShowPreviewButton);
  ASSERT_EQ(preview.starts(), 1);
  const int restarts = preview.count("RedoSystem");
  // Indexing again, on a worker thread: the preview is only ever called on this thread.
  const std::thread::id dialog_thread = std::this_thread::get_id();
  preview.on_call = [&](const std::string& method) {
    EXPECT_EQ(std::this_thread::get_id(), dialog_thread) << method << " called from another thread";
  };
  services.worker_mode = FakeServices::WorkerMode::kThread;
  view.click(kCreateIndexButton);
  ASSERT_TRUE(finish_worker());
  EXPECT_EQ(preview.count("RedoSystem"), restarts + 1);
  EXPECT_EQ(preview.starts(), 2);
  EXPECT_GT(shown().count, 100u) << "drawn from the new index";
  // A new source.
  services.file_answers.push_back(chosen({folder + "/VTS_01_1.VOB"}, kBothOptions));
  view.click(kSelectButton);
  EXPECT_EQ(preview.count("RedoSystem"), restarts + 2);
  EXPECT_EQ(preview.starts(), 3);

  const int32_t offset_before = fi->offset_x;
  view.type(kXEdit, "0");
  EXPECT_EQ(fi->offset_x, -kWidth);
  preview.on_call = [&](const std::string& method) {
    if (method == "Close") {
      EXPECT_FALSE(view.ended()) << "Close after the dialog ended";
    }
  };
  view.click(kCancelButton);
  EXPECT_EQ(view.ended(), 1);
  EXPECT_EQ(preview.calls().back(), "Close");
  EXPECT_FALSE(preview.shown());
  EXPECT_EQ(fi->offset_x, offset_before);
  EXPECT_EQ(preview.count("Close"), 1);
  dialog().window_destroyed();
  EXPECT_EQ(preview.count("Close"), 1) << "closed once";
}

TEST_F(HostPreviewTest, TheButtonTogglesTheWindow) {
  install_source({}, "/dvd/VTS_01_1.VOB");
  preview.load_video(kWidth, kHeight, 25, 1, 0);
  open();
  view.click(kShowPreviewButton);
  EXPECT_TRUE(preview.shown());
  view.click(kShowPreviewButton);
  EXPECT_FALSE(preview.shown());
  EXPECT_EQ(preview.count("Toggle"), 2);
  // A window destroyed from outside closes the preview too.
  view.click(kShowPreviewButton);
  dialog().window_destroyed();
  EXPECT_FALSE(preview.shown());
}

}  // namespace
}  // namespace norvix::testing
