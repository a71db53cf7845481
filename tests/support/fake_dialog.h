#pragma once
// In-memory stand-ins for the configuration dialog's window and platform services, so that
// the dialog's behaviour runs without a window system. The view is safe to use from a
// worker thread while the test thread reads it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ui/config_dialog.h"
#include "ui/dialog_services.h"
#include "ui/dialog_view.h"

namespace norvix::testing {

struct FakeControl {
  bool enabled = true;
  std::string text;
  bool checked = false;
  std::vector<std::string> items;
  int selection = -1;
  int32_t range_min = 0;
  int32_t range_max = 0;
  int32_t position = 0;
  int repaints = 0;
  int progress = 0;  // a progress bar's steps
};

class FakeDialogView : public ui::DialogView {
 public:
  // The controls of the dialog template, in their initial states.
  FakeDialogView();

  // --- what the test does, as a user would
  // Clicks a button as the platform does: nothing when it is disabled; check boxes and
  // radio buttons change their own mark first.
  void click(int id);
  // The Escape key or the close box: a cancel command whatever the button's state.
  void press_escape();
  // Types into an edit box; an up-down control's buddy moves its position.
  void type(int id, const std::string& text);
  // One press of an up-down control's up or down arrow (a reversed range counts the other way).
  void press_arrow(int id, bool up);
  // Picks item `index` of a list, as the user does (the list reports the new selection).
  void choose(int id, int index);
  // Where commands go (the dialog under test).
  std::function<void(int id, ui::Notification notification)> dispatch;
  // Where a posted job end goes when the dialog's thread (the test's) serves it.
  std::function<void()> on_job_ended;
  // Serves the posted job ends, as the dialog's message loop does once a handler returns;
  // click() does it after each command. Returns how many there were.
  int deliver_posted();
  // Waits until a job end is posted and not yet served (false after `timeout_ms`).
  bool wait_for_post(int timeout_ms);
  int pending_posts();
  // From now on a post fails, as for a dialog whose window is gone.
  void close_window();

  // --- what the test looks at
  FakeControl control(int id);
  bool enabled(int id) { return control(id).enabled; }
  std::string text(int id) override { return control(id).text; }
  std::string caption();
  std::vector<std::string> captions();
  // The control the focus was last given to, 0 for none.
  int focused();
  // Every text a control was given, in order (the job's status line shows several).
  std::vector<std::string> texts_of(int id);
  int invalidations();
  std::optional<int> ended();
  // Called with every caption set, on the thread that sets it (outside the view's lock).
  std::function<void(const std::string& caption)> on_caption;

  // --- DialogView
  void enable(int id, bool enabled) override;
  bool is_enabled(int id) override;
  void set_text(int id, const std::string& text) override;
  void set_caption(const std::string& text) override;
  void focus(int id) override;
  void set_progress(int id, int steps) override;
  void check(int id, bool checked) override;
  bool is_checked(int id) override;
  void check_radio(int first, int last, int id) override;
  void list_reset(int id) override;
  void list_add(int id, const std::string& text) override;
  void list_select(int id, int index) override;
  int list_selection(int id) override;
  void set_range16(int id, int16_t minimum, int16_t maximum) override;
  void set_position16(int id, int16_t position) override;
  int16_t position16(int id) override;
  void set_range32(int id, int32_t minimum, int32_t maximum) override;
  void set_position32(int id, int32_t position) override;
  int32_t position32(int id) override;
  ui::Rect control_rect(int id) override;
  void invalidate_area(int id) override;
  void repaint_control(int id) override;
  void end_dialog(int result) override;
  WindowHandle window() override { return kWindow; }
  WindowHandle control_window(int id) override;
  bool post_job_ended() override;

  // The handles the view gives out: the window's, and each control's at kWindow + id.
  static inline WindowHandle const kWindow = reinterpret_cast<WindowHandle>(uintptr_t{0x100000});
  // The control of a handle control_window gave out, 0 for none.
  static int control_id(WindowHandle handle);

  // The preview pane's place (client pixels).
  ui::Rect preview_rect{20, 10, 20 + 384, 10 + 288};

 private:
  FakeControl* find(int id);  // caller holds the lock
  void set_position(int id, int32_t position);
  void notify(int id, ui::Notification notification);

  std::mutex mutex_;
  std::map<int, FakeControl> controls_;
  std::string caption_;
  std::vector<std::string> captions_;
  int focused_ = 0;
  std::map<int, std::vector<std::string>> texts_;
  int invalidations_ = 0;
  std::optional<int> ended_;
  std::condition_variable posted_;
  int pending_posts_ = 0;
  bool window_closed_ = false;
};

// A recorded paint operation with the colour of the brush it used.
struct PaintOp {
  bool fill;  // false: frame
  ui::Rect rect;
  ui::ColorValue color;
};

class FakeServices;

class FakePainter : public ui::Painter {
 public:
  explicit FakePainter(FakeServices* services) : services_(services) {}
  void fill_rect(const ui::Rect& rect, BrushHandle brush) override;
  void frame_rect(const ui::Rect& rect, BrushHandle brush) override;
  std::vector<PaintOp> ops;

 private:
  FakeServices* services_;
};

class FakeServices : public ui::DialogServices {
 public:
  enum class WorkerMode { kInline, kThread, kFail };

  // --- scripted answers
  // One answer per file dialog, in order; nothing: the user closes it without a choice.
  std::deque<std::optional<ui::FileDialogResult>> file_answers;
  std::deque<std::optional<ui::ColorValue>> color_answers;
  WorkerMode worker_mode = WorkerMode::kInline;
  // Replaces the opening of sources: what the test makes of the request (an error acts out an
  // allocation failure; norvix::open_source inside gives the real source to change).
  std::function<Result<OpenedSource>(const SourceRequest& request)> opener;

  // --- records
  struct FileDialogCall {
    bool save;
    std::string default_extension;  // "" for none
    std::string filter;
    uint32_t options;
    ui::FileDialogTemplate option_template;

    bool operator==(const FileDialogCall& other) const {
      return std::tie(save, default_extension, filter, options, option_template) ==
             std::tie(other.save, other.default_extension, other.filter, other.options, other.option_template);
    }
  };
  std::vector<FileDialogCall> file_dialogs;
  std::vector<ui::ColorValue> color_initials;
  struct Message {
    ui::MessageKind kind;
    std::string text;
  };
  std::vector<Message> messages;
  // Called while a message box is shown, as the user reads it (on the dialog's thread).
  std::function<void(const Message& message)> on_message;
  std::vector<std::string> status_queries;
  int workers_started = 0;
  int brushes_created = 0;
  int brushes_deleted = 0;
  // Waits until a worker started as a thread has returned.
  bool wait_for_workers(int timeout_ms);
  // The clock jobs are measured on: kFakeClock, which reads `fake_seconds`.
  ui::JobClock clock() override;
  static inline std::atomic<double> fake_seconds{0};

  bool run_file_dialog(const ui::FileDialogRequest& request, ui::FileDialogResult* result) override;
  bool choose_color(ui::ColorValue initial, ui::ColorValue* chosen) override;
  void show_message(ui::MessageKind kind, const std::string& text) override;
  BrushHandle create_brush(ui::ColorValue color) override;
  void delete_brush(BrushHandle brush) override;
  ui::ColorValue brush_color(BrushHandle brush) override;
  bool is_live_brush(BrushHandle brush);
  int live_brushes();
  std::optional<int64_t> file_status(const std::string& path) override;
  bool start_worker(platform::WorkerProc proc, void* argument) override;
  Result<OpenedSource> open_source(const SourceRequest& request) override;

 private:
  std::mutex mutex_;
  std::condition_variable workers_done_;
  int workers_running_ = 0;
  std::map<BrushHandle, ui::ColorValue> brushes_;
  uintptr_t next_brush_ = 0x1000;
};

// How a test prints a file dialog call that differs from the one expected.
void PrintTo(const FakeServices::FileDialogCall& call, std::ostream* out);

}  // namespace norvix::testing
