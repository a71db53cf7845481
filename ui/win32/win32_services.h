#pragma once
// The platform services of the dialog on Windows: the common file dialogs with their option
// templates and hooks, the colour dialog, and GDI brushes.

#include <windows.h>

#include "ui/dialog_services.h"

namespace norvix::ui::win32 {

// Room for a whole VOB set chosen at once: the folder and every name, as the dialog lists them.
constexpr DWORD kSelectionBufferSize = 32768;

// Where the file dialogs' option templates (102, 103) come from.
void set_template_module(HINSTANCE module);

// Hook of template 102: both boxes checked at the start; on confirmation the open request's
// custom data gets 1 for the sequence box and 2 for the IFO box. Returns 0 for every message.
UINT_PTR CALLBACK open_options_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Hook of template 103: the box checked at the start; on confirmation the save request's custom
// data gets 1 when it is checked, else 0. Returns 0 for every message.
UINT_PTR CALLBACK save_options_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The deleter that the instance uses for the colour brushes.
void delete_gdi_brush(BrushHandle brush);
// The makers that instances set up by a script, and copies of an instance, use for theirs.
BrushHandle make_gdi_brush(uint32_t color_value);
BrushHandle copy_gdi_brush(BrushHandle brush);

class Win32Services : public DialogServices {
 public:
  explicit Win32Services(HWND owner) : owner_(owner) {}

  bool run_file_dialog(const FileDialogRequest& request, FileDialogResult* result) override;
  bool choose_color(ColorValue initial, ColorValue* chosen) override;
  void show_message(MessageKind kind, const std::string& text) override;
  BrushHandle create_brush(ColorValue color) override;
  void delete_brush(BrushHandle brush) override;
  ColorValue brush_color(BrushHandle brush) override;

 private:
  HWND owner_;
};

}  // namespace norvix::ui::win32
