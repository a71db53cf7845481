#pragma once
// "Select vob(s)/gif...": the user picks VOB files or a GIF container, and the instance gets
// a new source over them.

#include "ui/config_dialog.h"

namespace norvix::ui {

// The handler of the select button.
void select_source(const DialogContext& context);

}  // namespace norvix::ui
