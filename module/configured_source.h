#pragma once
// Instances set up without the dialog: a replayed script call stores the settings and opens
// the source its paths name the way the dialog does; the start callback opens what a replay
// could not open yet and says in one sentence which file is missing what; copies of an
// instance get a source of their own.

#include <memory>

#include "host/filter_instance.h"
#include "host/script_call.h"
#include "platform/result.h"
#include "source/source_opener.h"

namespace norvix {

// Opens the source that the instance's stored paths name, selecting `stream`. A VOB source
// without a usable index is still opened (the dialog can index it); the error is for what
// cannot be opened at all.
Result<OpenedSource> open_stored_source(const FilterInstance& fi, int stream);

// Stores every setting and replaces the source by the one the paths name (none when it cannot
// be opened; the start callback then reports why).
void apply_settings(FilterInstance& fi, const ConfigSettings& settings);

// A usable source for drawing: opened from the stored paths when the instance has none, its
// index loaded when a VOB source has none yet. The error is one sentence naming the file.
Status prepare_source(FilterInstance& fi);

// The instance's script object: one method, Config, with the arguments of a Config call.
const ScriptObject* config_script_object();

// The host callbacks that belong here: start, and both copy callbacks.
int NORVIX_CDECL filter_start_prepared(ActivationRecord* activation, const HostFunctions* host);
void NORVIX_CDECL filter_copy(ActivationRecord* activation, const HostFunctions* host, void* destination);
void NORVIX_CDECL filter_copy2(ActivationRecord* activation, const HostFunctions* host, void* destination,
                               ActivationRecord* destination_activation, const HostFunctions* destination_host);

}  // namespace norvix
