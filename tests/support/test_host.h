#pragma once
// A minimal host for tests: the function table a host hands to the module, recording what the
// module registers. Header-only, so that the wine test that loads the real DLL uses it too.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_records.h"

namespace norvix::testing {

// The module's two exports as a host finds them in the DLL.
using ModuleInitProc = int(NORVIX_CDECL*)(HostModule* module, const HostFunctions* host, int* version,
                                          int* compatible_version);
using ModuleDeinitProc = void(NORVIX_CDECL*)(HostModule* module, const HostFunctions* host);

struct TestHostState {
  const FilterRecord* registered = nullptr;
  int registered_size = 0;
  HostModule* registered_module = nullptr;
  bool refuse = false;
  int unregister_calls = 0;
  FilterHandle unregistered = nullptr;
};

inline TestHostState& test_host_state() {
  static TestHostState state;
  return state;
}

inline FilterHandle NORVIX_CDECL test_host_register(HostModule* module, const FilterRecord* record, int size) {
  TestHostState& state = test_host_state();
  if (state.refuse) return nullptr;
  state.registered = record;
  state.registered_size = size;
  state.registered_module = module;
  return &state;
}

inline void NORVIX_CDECL test_host_unregister(FilterHandle handle) {
  ++test_host_state().unregister_calls;
  test_host_state().unregistered = handle;
}

inline const HostFunctions* test_host_functions() {
  static const HostFunctions functions = {test_host_register, test_host_unregister, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr};
  return &functions;
}

// The instance area as the host provides it: zero-filled, at least the registered size.
struct TestInstanceArea {
  static constexpr int kCapacity = 128;
  alignas(8) uint8_t bytes[kCapacity];
  FrameBitmap frame{};
  FrameState state{};
  ActivationRecord activation{};

  explicit TestInstanceArea(const FilterRecord* record) {
    if (record != nullptr && record->instance_size > kCapacity) std::abort();  // a host would refuse such a filter
    std::memset(bytes, 0, sizeof bytes);
    activation.filter = record;
    activation.instance = bytes;
    activation.frame = &frame;
    activation.state = &state;
  }
};

}  // namespace norvix::testing
