#pragma once
// The dialog's controls and painting through Win32 and GDI. Every call also works from the
// worker thread: the platform forwards window messages to the dialog's thread. The dialog is a
// Unicode window: the UTF-8 texts of the dialog's behaviour go to it as UTF-16.

#include <windows.h>

#include "ui/dialog_view.h"

namespace norvix::ui::win32 {

// The message that tells the dialog's thread that the background job's worker has ended.
constexpr UINT kJobEndedMessage = WM_APP + 1;

class Win32DialogView : public DialogView {
 public:
  explicit Win32DialogView(HWND dialog) : dialog_(dialog) {}

  void enable(int id, bool enabled) override;
  bool is_enabled(int id) override;
  void set_text(int id, const std::string& text) override;
  std::string text(int id) override;
  void set_caption(const std::string& text) override;
  void focus(int id) override;
  // From the platform's code page.
  std::string path_text(const std::string& path) override;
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
  Rect control_rect(int id) override;
  void invalidate_area(int id) override;
  void repaint_control(int id) override;
  void end_dialog(int result) override;
  WindowHandle window() override { return dialog_; }
  WindowHandle control_window(int id) override;
  bool post_job_ended() override;

  // The end message has arrived.
  void served();
  // The window is being destroyed: no end message is posted any more. True when one was
  // posted and has not arrived (it never will; the caller handles the end itself then).
  bool close();

 private:
  HWND dialog_;
  // Orders a worker's post against the window's destruction.
  SRWLOCK post_lock_ = SRWLOCK_INIT;
  bool closed_ = false;
  bool posted_ = false;
};

class GdiPainter : public Painter {
 public:
  explicit GdiPainter(HDC dc) : dc_(dc) {}
  void fill_rect(const Rect& rect, BrushHandle brush) override;
  void frame_rect(const Rect& rect, BrushHandle brush) override;

 private:
  HDC dc_;
};

}  // namespace norvix::ui::win32
