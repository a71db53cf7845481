#pragma once
// The records that cross the boundary between the host and the filter module. Defined from
// the offsets the host uses; on 32-bit builds every offset the host relies on is pinned below.
// Native 64-bit builds keep the same fields with their natural sizes.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define NORVIX_CDECL __cdecl
#else
#define NORVIX_CDECL
#endif

#if defined(_WIN32)
#define NORVIX_EXPORT extern "C" __declspec(dllexport)
#else
#define NORVIX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace norvix {

struct FilterRecord;
struct ActivationRecord;
struct HostFunctions;
using WindowHandle = void*;
using FilterHandle = void*;

// One per loaded module, owned by the host.
struct HostModule {
  void* host_reserved[2];
  void* instance_handle;  // the module's own instance handle (dialog templates come from it)
};

using RegisterFilterProc = FilterHandle(NORVIX_CDECL*)(HostModule* module, const FilterRecord* record,
                                                       int record_size);
using UnregisterFilterProc = void(NORVIX_CDECL*)(FilterHandle handle);

// The host's function table; the filter uses its first two entries.
struct HostFunctions {
  RegisterFilterProc register_filter;
  UnregisterFilterProc unregister_filter;
};

using InitProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
using DeinitProc = void(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
using RunProc = int(NORVIX_CDECL*)(const ActivationRecord* activation, const HostFunctions* host);
using ParamProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
using ConfigProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host,
                                      WindowHandle parent);
using StringProc = void(NORVIX_CDECL*)(const ActivationRecord* activation, const HostFunctions* host,
                                       char* text);
using StartProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
using EndProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);

// The filter as the host lists it: 18 words, registered with size 72.
struct FilterRecord {
  FilterRecord* next;
  FilterRecord* prev;
  HostModule* module;  // filled in by the host
  const char* name;
  const char* description;
  const char* maker;
  void* private_data;
  int32_t instance_size;
  InitProc init;
  DeinitProc deinit;
  RunProc run;
  ParamProc param;
  ConfigProc config;
  StringProc string;
  StartProc start;
  EndProc end;
  void* reserved[2];
};

// A frame: 32-bit 0x00RRGGBB pixels, rows stored bottom-up.
struct FrameBitmap {
  void* host_reserved0;
  uint32_t* data;
  void* host_reserved1[2];
  int32_t width;
  int32_t height;
  int32_t pitch;  // bytes from one row to the next
};

struct FrameState {
  int32_t host_reserved[4];
  int32_t source_frame_ms;  // time of the current source frame
};

// Handed to every callback.
struct ActivationRecord {
  const FilterRecord* filter;
  void* instance;  // the host's zero-filled instance area
  void* host_reserved0;
  FrameBitmap* frame;
  void* host_reserved1[6];
  FrameState* state;
};

constexpr int kFilterRecordSize = 72;
constexpr int kInstanceSize = 76;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4, "the host is a 32-bit program");
static_assert(offsetof(HostModule, instance_handle) == 8, "module instance handle");
static_assert(offsetof(HostFunctions, unregister_filter) == 4, "unregister entry");
static_assert(sizeof(FilterRecord) == kFilterRecordSize, "filter record of 18 words");
static_assert(offsetof(FilterRecord, module) == 8, "module pointer");
static_assert(offsetof(FilterRecord, name) == 12, "name");
static_assert(offsetof(FilterRecord, instance_size) == 28, "instance size");
static_assert(offsetof(FilterRecord, init) == 32, "first callback");
static_assert(offsetof(FilterRecord, end) == 60, "last callback");
static_assert(offsetof(ActivationRecord, instance) == 4, "instance area");
static_assert(offsetof(ActivationRecord, frame) == 12, "frame bitmap");
static_assert(offsetof(ActivationRecord, state) == 40, "frame state");
static_assert(offsetof(FrameBitmap, data) == 4, "pixel pointer");
static_assert(offsetof(FrameBitmap, width) == 16, "width");
static_assert(offsetof(FrameBitmap, height) == 20, "height");
static_assert(offsetof(FrameBitmap, pitch) == 24, "pitch");
static_assert(offsetof(FrameState, source_frame_ms) == 16, "frame time");
#endif

}  // namespace norvix
