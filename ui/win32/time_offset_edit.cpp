#include "ui/win32/time_offset_edit.h"

#include <optional>
#include <string>

#include "ui/time_offset_input.h"

namespace norvix::ui::win32 {
namespace {
// The edit's own window procedure, kept with the window.
constexpr const wchar_t* kPreviousProcedure = L"norvix.edit";

// Text of the edit as the rule reads it: its characters are ASCII, or the rule refuses them
// anyway (each other character becomes one that no number holds, at the same position).
std::string rule_text(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

std::wstring window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
  return text;
}

std::wstring clipboard_text(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Whether the edit may put `inserted` in place of its selection.
bool takes(HWND edit, const std::wstring& inserted) {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return edited_time_offset_text(rule_text(window_text(edit)), start, end, rule_text(inserted)).has_value();
}

LRESULT CALLBACK time_offset_edit_proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetPropW(edit, kPreviousProcedure));
  if (previous == nullptr) return DefWindowProcW(edit, message, wparam, lparam);
  switch (message) {
    case WM_CHAR:
      // Control characters (backspace, the clipboard's keys) do what they always do.
      if (wparam >= L' ' && !takes(edit, std::wstring(1, static_cast<wchar_t>(wparam)))) {
        MessageBeep(MB_OK);
        return 0;
      }
      break;
    case WM_PASTE:
      if (!takes(edit, clipboard_text(edit))) {
        MessageBeep(MB_OK);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      RemovePropW(edit, kPreviousProcedure);
      break;
    default:
      break;
  }
  return CallWindowProcW(previous, edit, message, wparam, lparam);
}
}  // namespace

void filter_time_offset_input(HWND edit) {
  if (edit == nullptr || GetPropW(edit, kPreviousProcedure) != nullptr) return;
  const LONG_PTR previous = GetWindowLongPtrW(edit, GWLP_WNDPROC);
  if (previous == 0 || !SetPropW(edit, kPreviousProcedure, reinterpret_cast<HANDLE>(previous))) return;
  SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(time_offset_edit_proc));
}

}  // namespace norvix::ui::win32
