#pragma once
// The host callbacks that need the module's source handling: start, which opens what a replay
// could not open yet and says in one sentence which file is missing what, and both copy
// callbacks, which give the copy a source of its own.

#include "host/filter_instance.h"
#include "host/host_records.h"

namespace norvix {

int NORVIX_CDECL filter_start_prepared(ActivationRecord* activation, const HostFunctions* host);
void NORVIX_CDECL filter_copy(ActivationRecord* activation, const HostFunctions* host, void* destination);
void NORVIX_CDECL filter_copy2(ActivationRecord* activation, const HostFunctions* host, void* destination,
                               ActivationRecord* destination_activation, const HostFunctions* destination_host);

}  // namespace norvix
