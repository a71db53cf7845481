#pragma once
// The time offset edit box, which takes only what can become a whole number of milliseconds with
// a leading minus: the platform's digits-only style cannot take the minus, so each key typed and
// each paste is checked by the dialog's own rule and refused with a beep when it breaks it.

#include <windows.h>

namespace norvix::ui::win32 {

// Puts the filter on `edit` for as long as the window lives.
void filter_time_offset_input(HWND edit);

}  // namespace norvix::ui::win32
