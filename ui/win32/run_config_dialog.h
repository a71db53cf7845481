#pragma once
// The configuration callback's dialog on Windows. Free of <windows.h>, so that the module's
// entry file can include it.

#include "host/filter_instance.h"
#include "host/host_records.h"

namespace norvix::ui::win32 {

// Runs dialog 101 from `dialog_module`'s resources modally over `parent`, editing `instance`,
// with the host's preview window `preview` (null: none); the file dialogs take their option
// templates from `template_module`. 0 after OK, 1 after Cancel, and 1 when the dialog cannot
// be shown (nothing changed then).
int run_config_dialog(void* dialog_module, void* template_module, WindowHandle parent, FilterInstance* instance,
                      PreviewInterface* preview);

}  // namespace norvix::ui::win32
