#pragma once
// A replayed script line: the Config call stores every setting on the instance and opens the
// source its paths name, as the dialog's OK would have left them.

#include "host/filter_instance.h"
#include "host/script_call.h"

namespace norvix {

// Stores every setting and replaces the source by the one the paths name (none when it cannot
// be opened; the start callback then reports why).
void apply_settings(FilterInstance& fi, const ConfigSettings& settings);

// The instance's script object: one method, Config, with the arguments of a Config call.
const ScriptObject* config_script_object();

}  // namespace norvix
