/*
 * Carries out the dialog's control operations as window messages and Win32 calls on one dialog
 * window, addressing controls by id, and paints rectangles through GDI. Text is converted at this
 * boundary: UTF-8 becomes UTF-16 on the way to a window and is turned back when read. The view
 * keeps no copy of control values, so getters ask the window itself. The state it does keep, two
 * flags under a lock, settles whether a finished worker's end message reaches the dialog or the
 * closing window has to account for it.
 */
#include "ui/win32/win32_view.h"

#include <commctrl.h>

#include "ui/job_progress.h"

namespace norvix::ui::win32 {
namespace {
RECT to_rect(const Rect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }

// The dialog's texts are UTF-8; its windows take UTF-16.
std::wstring wide(const std::string& text, UINT code_page = CP_UTF8) {
  // The conversion call treats a source length of 0 as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // The first call only measures. As the size is passed explicitly, no terminator is counted: the
  // two UTF-8 bytes C3 A9 give length 1, and the string supplies its own terminator.
  const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring converted(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, &converted[0], length);
  return converted;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string converted(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &converted[0], length, nullptr, nullptr);
  return converted;
}
}  // namespace

void Win32DialogView::enable(int id, bool enabled) {
  if (HWND control = GetDlgItem(dialog_, id)) EnableWindow(control, enabled ? TRUE : FALSE);
}

bool Win32DialogView::is_enabled(int id) {
  HWND control = GetDlgItem(dialog_, id);
  return control != nullptr && IsWindowEnabled(control) != FALSE;
}

void Win32DialogView::set_text(int id, const std::string& text) {
  const std::wstring shown = wide(text);
  // The send returns only after the control has handled the text, so the local string lives long
  // enough.
  SendDlgItemMessageW(dialog_, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
}

std::string Win32DialogView::text(int id) {
  HWND control = GetDlgItem(dialog_, id);
  if (control == nullptr) return std::string();
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // The reported length may exceed the real one, so the string is cut to the count actually
  // copied, which also drops the terminator's place.
  text.resize(static_cast<size_t>(GetWindowTextW(control, &text[0], length + 1)));
  return utf8(text);
}

void Win32DialogView::set_caption(const std::string& text) { SetWindowTextW(dialog_, wide(text).c_str()); }

void Win32DialogView::focus(int id) {
  // The dialog's own way, which also moves the default button's frame.
  if (HWND control = GetDlgItem(dialog_, id))
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

// Goes through UTF-16, since the platform has no direct conversion between its ANSI code page and
// UTF-8.
std::string Win32DialogView::path_text(const std::string& path) { return utf8(wide(path, CP_ACP)); }

void Win32DialogView::set_progress(int id, int steps) {
  SendDlgItemMessageW(dialog_, id, PBM_SETRANGE32, 0, kProgressSteps);
  SendDlgItemMessageW(dialog_, id, PBM_SETPOS, static_cast<WPARAM>(steps), 0);
}

void Win32DialogView::check(int id, bool checked) {
  CheckDlgButton(dialog_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

// A box in the indeterminate state counts as unchecked.
bool Win32DialogView::is_checked(int id) { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }

void Win32DialogView::check_radio(int first, int last, int id) { CheckRadioButton(dialog_, first, last, id); }

void Win32DialogView::list_reset(int id) { SendDlgItemMessageA(dialog_, id, CB_RESETCONTENT, 0, 0); }

void Win32DialogView::list_add(int id, const std::string& text) {
  const std::wstring item = wide(text);
  SendDlgItemMessageW(dialog_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void Win32DialogView::list_select(int id, int index) {
  SendDlgItemMessageA(dialog_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32DialogView::list_selection(int id) {
  LRESULT selection = SendDlgItemMessageA(dialog_, id, CB_GETCURSEL, 0, 0);
  return selection == CB_ERR ? -1 : static_cast<int>(selection);
}

void Win32DialogView::set_range16(int id, int16_t minimum, int16_t maximum) {
  // The maximum goes in the low word and the minimum in the high word. The unsigned casts keep a
  // negative value within its half: -100 to 100 is sent as FF9C (high) and 0064 (low).
  SendDlgItemMessageA(dialog_, id, UDM_SETRANGE, 0,
                      MAKELPARAM(static_cast<uint16_t>(maximum), static_cast<uint16_t>(minimum)));
}

void Win32DialogView::set_position16(int id, int16_t position) {
  SendDlgItemMessageA(dialog_, id, UDM_SETPOS, 0, MAKELPARAM(static_cast<uint16_t>(position), 0));
}

int16_t Win32DialogView::position16(int id) {
  LRESULT result = SendDlgItemMessageA(dialog_, id, UDM_GETPOS, 0, 0);
  // The high word is an error flag and is dropped; the low word regains its sign, so FF9C reads as
  // -100.
  return static_cast<int16_t>(LOWORD(result));
}

void Win32DialogView::set_range32(int id, int32_t minimum, int32_t maximum) {
  // Unlike the 16-bit message, this one takes the minimum first, in wparam.
  SendDlgItemMessageA(dialog_, id, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
}

void Win32DialogView::set_position32(int id, int32_t position) {
  SendDlgItemMessageA(dialog_, id, UDM_SETPOS32, 0, static_cast<LPARAM>(position));
}

int32_t Win32DialogView::position32(int id) {
  return static_cast<int32_t>(SendDlgItemMessageA(dialog_, id, UDM_GETPOS32, 0, 0));
}

// Window rectangles come in screen coordinates, so both corners are moved into the dialog's client
// area. An unknown id yields a rectangle of zero size.
Rect Win32DialogView::control_rect(int id) {
  RECT rect{};
  if (HWND control = GetDlgItem(dialog_, id)) GetWindowRect(control, &rect);
  POINT top_left{rect.left, rect.top};
  POINT bottom_right{rect.right, rect.bottom};
  ScreenToClient(dialog_, &top_left);
  ScreenToClient(dialog_, &bottom_right);
  return Rect{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
}

// Marks the dialog's own surface beneath the control, whereas repaint_control marks the control's
// window.
void Win32DialogView::invalidate_area(int id) {
  RECT rect = to_rect(control_rect(id));
  InvalidateRect(dialog_, &rect, TRUE);
}

void Win32DialogView::repaint_control(int id) {
  if (HWND control = GetDlgItem(dialog_, id)) InvalidateRect(control, nullptr, TRUE);
}

void Win32DialogView::end_dialog(int result) { EndDialog(dialog_, result); }

WindowHandle Win32DialogView::control_window(int id) { return GetDlgItem(dialog_, id); }

bool Win32DialogView::post_job_ended() {
  for (;;) {
    AcquireSRWLockExclusive(&post_lock_);
    const bool closed = closed_;
    // Posting under the lock means close() cannot slip in between the test of closed_ and the
    // post. PostMessageA does not wait for the dialog's thread, so holding the lock here cannot
    // deadlock with it.
    if (!closed) posted_ = PostMessageA(dialog_, kJobEndedMessage, 0, 0) != FALSE;
    const bool posted = posted_;
    // Released before the sleep, so that close() can get in between two attempts and end the loop.
    ReleaseSRWLockExclusive(&post_lock_);
    if (posted) return true;
    if (closed || !IsWindow(dialog_)) return false;
    // A full message queue refuses the post for a while; the end must get through, or the
    // dialog would never give its buttons back.
    Sleep(10);
  }
}

void Win32DialogView::served() {
  AcquireSRWLockExclusive(&post_lock_);
  // Without this reset, close() would report an end message that has already been handled as still
  // pending.
  posted_ = false;
  ReleaseSRWLockExclusive(&post_lock_);
}

bool Win32DialogView::close() {
  AcquireSRWLockExclusive(&post_lock_);
  // Setting closed_ and reading posted_ under one lock leaves two outcomes: a post made earlier is
  // reported to the caller, or a later attempt sees closed_ and posts nothing.
  closed_ = true;
  const bool posted = posted_;
  ReleaseSRWLockExclusive(&post_lock_);
  return posted;
}

void GdiPainter::fill_rect(const Rect& rect, BrushHandle brush) {
  RECT r = to_rect(rect);
  // GDI leaves out the right and bottom edges: a rectangle from 0 to 10 fills pixels 0 to 9.
  FillRect(dc_, &r, static_cast<HBRUSH>(brush));
}

void GdiPainter::frame_rect(const Rect& rect, BrushHandle brush) {
  RECT r = to_rect(rect);
  FrameRect(dc_, &r, static_cast<HBRUSH>(brush));
}

}  // namespace norvix::ui::win32
