#pragma once
// The dialog procedure of the configuration dialog: it binds the dialog's behaviour to the
// real window.

#include <windows.h>

namespace norvix::ui::win32 {

// Initialisation, painting, commands and the buttons' colour request; the rest is left to
// the platform. The initialisation's parameter is the FilterInstance.
INT_PTR CALLBACK config_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace norvix::ui::win32
