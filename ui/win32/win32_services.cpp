/*
 * Puts the system's modal file, colour and message dialogs in front of the owner window and hands
 * back plain results, and makes, copies and deletes solid GDI brushes. A file dialog's extra check
 * boxes are read by a hook when the user confirms; the hook leaves the answer in the request's
 * custom data, where run_file_dialog picks it up after the dialog closes. The template module and
 * the custom colours are file-level state shared by every Win32Services object, so the module has
 * to be set before a file dialog with an option template is run.
 */
#include "ui/win32/win32_services.h"

#include <commdlg.h>

#include <vector>

#include "ui/dialog_ids.h"
#include "ui/file_dialog_text.h"

namespace norvix::ui::win32 {
namespace {
HINSTANCE g_template_module = nullptr;

// The colour dialog's sixteen custom colours, kept for the module's life.
COLORREF g_custom_colors[16] = {
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

// The request of a file dialog's notification, or null for other messages.
OPENFILENAMEA* notified_request(UINT message, LPARAM lparam, UINT code) {
  if (message != WM_NOTIFY) return nullptr;
  auto* notify = reinterpret_cast<OFNOTIFYA*>(lparam);
  // The code is checked before lpOFN is read, because other WM_NOTIFY senders pass a structure
  // that may end after the header.
  if (notify == nullptr || notify->hdr.code != code) return nullptr;
  return notify->lpOFN;
}

bool is_notification(UINT message, LPARAM lparam, UINT code) {
  if (message != WM_NOTIFY) return false;
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  return header != nullptr && header->code == code;
}
}  // namespace

void set_template_module(HINSTANCE module) { g_template_module = module; }

UINT_PTR CALLBACK open_options_hook(HWND window, UINT message, WPARAM, LPARAM lparam) {
  // `window` is the child dialog made from the template, so the box ids are looked up there and
  // not in the file dialog itself.
  if (is_notification(message, lparam, CDN_INITDONE)) {
    CheckDlgButton(window, kAutodetectSequenceCheck, BST_CHECKED);
    CheckDlgButton(window, kAutodetectIfoCheck, BST_CHECKED);
  } else if (OPENFILENAMEA* request = notified_request(message, lparam, CDN_FILEOK)) {
    // The two options add up: both boxes checked gives 1 + 2 = 3, only the IFO box gives 2. The
    // value is assigned anew at each confirmation, so nothing of an earlier attempt stays in it.
    request->lCustData = (IsDlgButtonChecked(window, kAutodetectSequenceCheck) == BST_CHECKED ? kOptionSequence : 0) +
                         (IsDlgButtonChecked(window, kAutodetectIfoCheck) == BST_CHECKED ? kOptionIfo : 0);
  }
  // Zero leaves the message to the default handling; for CDN_FILEOK it also lets the dialog accept
  // the selection and close.
  return 0;
}

UINT_PTR CALLBACK save_options_hook(HWND window, UINT message, WPARAM, LPARAM lparam) {
  if (is_notification(message, lparam, CDN_INITDONE)) {
    CheckDlgButton(window, kSelectedLanguageOnlyCheck, BST_CHECKED);
  } else if (OPENFILENAMEA* request = notified_request(message, lparam, CDN_FILEOK)) {
    request->lCustData =
        IsDlgButtonChecked(window, kSelectedLanguageOnlyCheck) == BST_CHECKED ? kOptionSelectedLanguageOnly : 0;
  }
  return 0;
}

void delete_gdi_brush(BrushHandle brush) {
  if (brush != nullptr) DeleteObject(static_cast<HBRUSH>(brush));
}

BrushHandle make_gdi_brush(uint32_t color_value) { return CreateSolidBrush(color_value); }

// Makes a new solid brush from the colour of the old one, so each handle has to be deleted on its
// own. A null handle, or one that GDI does not describe as a brush, gives null.
BrushHandle copy_gdi_brush(BrushHandle brush) {
  LOGBRUSH description{};
  if (brush == nullptr ||
      GetObjectA(static_cast<HBRUSH>(brush), sizeof description, &description) != sizeof description) {
    return nullptr;
  }
  return CreateSolidBrush(description.lbColor);
}

bool Win32Services::run_file_dialog(const FileDialogRequest& request, FileDialogResult* result) {
  // The dialog structure only points into this string and the buffer below, so both must live
  // until the dialog call returns.
  const std::string filter = dialog_filter(request.filter);
  // The zero fill also means that the dialog opens without a proposed file name.
  std::vector<char> buffer(kSelectionBufferSize, '\0');
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_;
  dialog.hInstance = g_template_module;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = buffer.data();
  // One byte stays NUL whatever the dialog writes, so the list below always ends.
  dialog.nMaxFile = kSelectionBufferSize - 1;
  dialog.lpstrDefExt = request.default_extension;
  // The flags go through unchanged: the template and hook set below take effect only if the
  // request's options include the matching enable flags.
  dialog.Flags = request.options;
  dialog.lCustData = 0;
  switch (request.option_template) {
    case FileDialogTemplate::kOpenOptions:
      dialog.lpTemplateName = MAKEINTRESOURCEA(kOpenOptionsTemplate);
      dialog.lpfnHook = open_options_hook;
      break;
    case FileDialogTemplate::kSaveOptions:
      dialog.lpTemplateName = MAKEINTRESOURCEA(kSaveOptionsTemplate);
      dialog.lpfnHook = save_options_hook;
      break;
    case FileDialogTemplate::kNone:
      break;
  }
  // A selection too long for the buffer fails here, as if not confirmed.
  const BOOL confirmed = request.save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  // Cancelling and failing look the same to the caller, and `result` is still untouched here.
  if (!confirmed) return false;

  // With multiple selection the buffer can hold a folder and then the names, each ended by NUL, so
  // it is passed whole with its size; otherwise it is one path up to the first NUL.
  if (request.options & kFileDialogMultipleSelection) {
    result->paths = selection_paths(buffer.data(), buffer.size());
  } else {
    result->paths = {std::string(buffer.data())};
  }
  if (result->paths.empty()) return false;
  // Without an option template no hook runs, and this stays the 0 set above.
  result->custom_data = static_cast<uint32_t>(dialog.lCustData);
  return true;
}

bool Win32Services::choose_color(ColorValue initial, ColorValue* chosen) {
  CHOOSECOLORA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_;
  dialog.rgbResult = initial;
  // The dialog writes the user's custom colours back into this array, which is how they reappear
  // the next time.
  dialog.lpCustColors = g_custom_colors;
  // Without this flag the dialog would ignore the initial colour in rgbResult.
  dialog.Flags = CC_RGBINIT;
  if (!ChooseColorA(&dialog)) return false;
  *chosen = dialog.rgbResult;
  return true;
}

void Win32Services::show_message(MessageKind kind, const std::string& text) {
  // Any kind other than error or warning keeps the information icon.
  UINT icon = MB_ICONINFORMATION;
  if (kind == MessageKind::kError) icon = MB_ICONERROR;
  if (kind == MessageKind::kWarning) icon = MB_ICONWARNING;
  MessageBoxA(owner_, text.c_str(), kMessageTitle, MB_OK | icon);
}

BrushHandle Win32Services::create_brush(ColorValue color) { return CreateSolidBrush(color); }

void Win32Services::delete_brush(BrushHandle brush) { delete_gdi_brush(brush); }

// Gives 0 when the handle cannot be described as a brush, which is also the value of black.
ColorValue Win32Services::brush_color(BrushHandle brush) {
  LOGBRUSH description{};
  if (GetObjectA(static_cast<HBRUSH>(brush), sizeof description, &description) != sizeof description) return 0;
  return description.lbColor;
}

}  // namespace norvix::ui::win32
