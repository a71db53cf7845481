#pragma once
// What the dialog's behaviour needs of its window: the controls by id, the caption, painting
// and ending. The Win32 binding implements it on the real dialog; tests use a double.
// Calls may come from the worker thread as well as from the dialog's thread. Every text is
// UTF-8; a file's name becomes one through path_text.

#include <string>

#include "host/filter_instance.h"

namespace norvix::ui {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive
};

// How a command arrived: a button click, a text change of an edit box, a new selection in a
// list, or anything else.
enum class Notification { kClicked, kTextChanged, kSelectionChanged, kOther };

class DialogView {
 public:
  virtual ~DialogView() = default;

  virtual void enable(int id, bool enabled) = 0;
  virtual bool is_enabled(int id) = 0;
  virtual void set_text(int id, const std::string& text) = 0;
  virtual std::string text(int id) = 0;
  virtual void set_caption(const std::string& text) = 0;
  // The keyboard focus goes to the control.
  virtual void focus(int id) = 0;
  // A file's name as the dialog's texts show it; the platform's names may be in another encoding.
  virtual std::string path_text(const std::string& path) { return path; }

  virtual void check(int id, bool checked) = 0;
  virtual bool is_checked(int id) = 0;
  // Checks `id` and unchecks the other buttons from `first` to `last`.
  virtual void check_radio(int first, int last, int id) = 0;

  virtual void list_reset(int id) = 0;
  virtual void list_add(int id, const std::string& text) = 0;
  virtual void list_select(int id, int index) = 0;
  // The selected item, -1 for none.
  virtual int list_selection(int id) = 0;

  // Up-down controls: the 16-bit messages (values are their lowest 16 bits) and the 32-bit ones.
  virtual void set_range16(int id, int16_t minimum, int16_t maximum) = 0;
  virtual void set_position16(int id, int16_t position) = 0;
  virtual int16_t position16(int id) = 0;
  virtual void set_range32(int id, int32_t minimum, int32_t maximum) = 0;
  virtual void set_position32(int id, int32_t position) = 0;
  virtual int32_t position32(int id) = 0;

  // A progress bar's position, 0 to kProgressSteps (ui/job_progress.h).
  virtual void set_progress(int id, int steps) = 0;

  // The control's rectangle in the dialog's client coordinates.
  virtual Rect control_rect(int id) = 0;
  // Marks the dialog's area under the control for repainting, background erased.
  virtual void invalidate_area(int id) = 0;
  // Makes the control itself paint again.
  virtual void repaint_control(int id) = 0;

  virtual void end_dialog(int result) = 0;

  // The platform's handles of the dialog window and of a control, for the host's preview.
  virtual WindowHandle window() = 0;
  virtual WindowHandle control_window(int id) = 0;

  // Asks the dialog's thread to handle the end of the background job (ConfigDialog::job_ended)
  // once it is done with what it handles now. Callable from any thread; returns at once. False
  // when the dialog is gone and will never handle it.
  virtual bool post_job_ended() = 0;
};

// One paint of the dialog.
class Painter {
 public:
  virtual ~Painter() = default;
  virtual void fill_rect(const Rect& rect, BrushHandle brush) = 0;
  // A one-pixel frame along the inside of `rect`.
  virtual void frame_rect(const Rect& rect, BrushHandle brush) = 0;
};

}  // namespace norvix::ui
