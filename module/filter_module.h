#pragma once
// The module's exports, as the host looks them up by name.

#include "host/host_records.h"

namespace norvix {

// The interface version written into both out-parameters of the init export.
constexpr int kHostInterfaceVersion = 4;

// The module's instance handle as the host reported it (dialog templates come from it).
void* module_instance_handle();

}  // namespace norvix

NORVIX_EXPORT int NORVIX_CDECL VirtualdubFilterModuleInit2(norvix::HostModule* module,
                                                           const norvix::HostFunctions* host, int* version,
                                                           int* compatible_version);
NORVIX_EXPORT void NORVIX_CDECL VirtualdubFilterModuleDeinit(norvix::HostModule* module,
                                                             const norvix::HostFunctions* host);
