#pragma once
// The records that cross the boundary between the host and the filter module, declared from
// the host's own field lists in their natural layout, so that the 32-bit and the 64-bit host
// both find every field where they put it. The offsets are pinned below for both pointer sizes.
// Fields the filter does not use keep their place under the host's meaning; the filter leaves
// them as the host gives them.

#include <cstddef>
#include <cstdint>

// Every callback, the host's function table and the script functions use the C calling
// convention on 32-bit Windows; on x64 there is only the one Windows convention.
#if defined(_WIN32) && !defined(_WIN64)
#define NORVIX_CDECL __cdecl
#else
#define NORVIX_CDECL
#endif

// The host's preview object is a C++ object of the host's compiler: on 32-bit Windows its
// methods take `this` in ECX and pop their own arguments (thiscall); on x64 `this` is simply
// the first argument.
#if defined(_WIN32) && !defined(_WIN64)
#define NORVIX_THISCALL __attribute__((thiscall))
#else
#define NORVIX_THISCALL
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
struct ScriptObject;
using WindowHandle = void*;
using FilterHandle = void*;

// A host entry point the filter never provides or calls; it only keeps its place.
using UnusedProc = void(NORVIX_CDECL*)();

// One per loaded module, owned by the host. Only the first three words are the same in every
// host; the filter reads the instance handle and passes the record back unchanged.
struct HostModule {
  void* host_reserved[2];
  void* instance_handle;  // the module's own instance handle (dialog templates come from it)
};

using RegisterFilterProc = FilterHandle(NORVIX_CDECL*)(HostModule* module, const FilterRecord* record, int record_size);
using UnregisterFilterProc = void(NORVIX_CDECL*)(FilterHandle handle);
// Formats the text and throws the host's own error exception: it does not return. Only the
// init, start and run callbacks may call it, and only with nothing left to clean up.
using ExceptProc = void(NORVIX_CDECL*)(const char* format, ...);

// The host's function table.
struct HostFunctions {
  RegisterFilterProc register_filter;  // returns the host's own copy of the record
  UnregisterFilterProc unregister_filter;
  bool(NORVIX_CDECL* is_fpu_enabled)();
  bool(NORVIX_CDECL* is_mmx_enabled)();
  void(NORVIX_CDECL* init_vtables)(void* vtables);
  void(NORVIX_CDECL* except_out_of_memory)();  // throws, as `except` does
  ExceptProc except;
  int32_t(NORVIX_CDECL* get_cpu_flags)();
  // Writes the host's title into `buffer` (unterminated when cut) and returns its build number.
  int32_t(NORVIX_CDECL* get_host_version_info)(char* buffer, int length);
};

// ---- script records: what the host's script language hands a filter's script functions

enum ScriptValueType : int32_t {
  kScriptVoid = 0,
  kScriptInt = 1,
  kScriptPointerInt = 2,
  kScriptString = 3,
  kScriptArray = 4,
  kScriptObject = 5,
  kScriptFunctionName = 6,
  kScriptFunction = 7,
  kScriptVariable = 8,
  kScriptLong = 9,
  kScriptDouble = 10,
};

struct ScriptValue {
  ScriptValueType type;
  ScriptObject* this_object;
  union {
    int32_t i;
    char** s;  // the string is *s, owned by the host for the call only
    int64_t l;
    double d;
  } u;
};

// The host's interpreter; the filter only passes the pointer along.
struct ScriptInterpreter;

// The host casts the pointer to the return kind the argument list's first letter names:
// '0' nothing, 'i' an int, 'v' a ScriptValue.
using ScriptFunctionProc = void(NORVIX_CDECL*)(ScriptInterpreter* interpreter, void* activation,
                                               const ScriptValue* argv, int argc);

struct ScriptFunctionDef {
  ScriptFunctionProc func_ptr;  // null ends the table
  const char* name;             // null: another overload of the entry before
  const char* arg_list;         // return kind, then one letter per argument
};

struct ScriptObject {
  void* lookup;  // null
  const ScriptFunctionDef* func_list;
  void* obj_list;  // null
};

// ---- the filter definition

using InitProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
using DeinitProc = void(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
using RunProc = int(NORVIX_CDECL*)(const ActivationRecord* activation, const HostFunctions* host);
using ParamProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
using ConfigProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host, WindowHandle parent);
using StringProc = void(NORVIX_CDECL*)(const ActivationRecord* activation, const HostFunctions* host, char* text);
using StartProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
using EndProc = int(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host);
// Writes the script call that recreates the instance; false: nothing to save.
using ScriptStringProc = bool(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host, char* buffer,
                                             int buffer_length);
using StringProc2 = void(NORVIX_CDECL*)(const ActivationRecord* activation, const HostFunctions* host, char* text,
                                        int max_length);
// Builds a complete, independent instance in `destination` (raw, uninitialised memory).
using CopyProc = void(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host, void* destination);
using CopyProc2 = void(NORVIX_CDECL*)(ActivationRecord* activation, const HostFunctions* host, void* destination,
                                      ActivationRecord* destination_activation, const HostFunctions* destination_host);

// The filter as the host lists it. The host copies as many bytes as the module registers and
// zero-fills the rest, so the record is registered with its own size.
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
  const ScriptObject* script_object;
  ScriptStringProc script_string;
  StringProc2 string2;
  UnusedProc serialize;
  UnusedProc deserialize;
  CopyProc copy;
  UnusedProc prefetch;
  CopyProc2 copy2;
  UnusedProc prefetch2;
  UnusedProc event;
  UnusedProc accelerated_run;
  int32_t source_count_low_minus1;
  int32_t source_count_high_minus1;
  UnusedProc static_about;
  UnusedProc static_configure;
};

// ---- frames

// A frame: 32-bit 0x00RRGGBB pixels, rows stored bottom-up. The first word belongs to the host's
// own bitmap class; the filter never writes it. Its 64-bit members align to 8 bytes as the
// Windows compilers place them; said here, so that a 32-bit Linux build (which would align
// them to 4) lays the record out exactly as the 32-bit DLL does.
struct alignas(8) FrameBitmap {
  const void* host_vtable;
  uint32_t* data;  // the bottom-most row; valid only during the callback that binds it
  void* palette;
  int32_t depth;  // 32
  int32_t width;
  int32_t height;
  ptrdiff_t pitch;   // bytes from one stored row to the next (the picture row above)
  ptrdiff_t modulo;  // pitch - 4 * width
  ptrdiff_t size;
  ptrdiff_t offset;
  uint32_t flags;
  void* hdc;
  uint32_t frame_rate_hi;  // frames a second = hi / lo
  uint32_t frame_rate_lo;
  int64_t frame_count;
  void* pixmap_layout;
  void* pixmap;
  uint32_t aspect_ratio_hi;
  uint32_t aspect_ratio_lo;
  int64_t frame_number;
  int64_t timestamp_start;  // 100 ns units
  int64_t timestamp_end;
  int64_t cookie;
  uint32_t accelerated_handle;
  uint32_t border_width;
  uint32_t border_height;
};

// Per-frame facts, the same on every pointer size.
struct FrameState {
  int32_t current_frame;
  int32_t microseconds_per_frame;
  int32_t current_source_frame;
  int32_t microseconds_per_source_frame;
  int32_t source_frame_ms;  // time of the current source frame
  int32_t dest_frame_ms;
  int32_t flags;
  int32_t output_frame;
};

// ---- the host's preview window (valid only during the configuration callback)

struct PreviewInterface;

// Told when the preview window opens (true) or closes (false).
using PreviewButtonCallback = void(NORVIX_CDECL*)(bool shown, void* data);
using PreviewSampleCallback = void(NORVIX_CDECL*)(FrameBitmap* frame, int32_t frame_number, int32_t frame_count,
                                                  void* data);

// The methods of the host's preview object, in the order of its virtual function table. Each
// runs this instance's callbacks synchronously on the calling thread (the dialog's).
struct PreviewTable {
  void(NORVIX_THISCALL* set_button_callback)(PreviewInterface* self, PreviewButtonCallback callback, void* data);
  void(NORVIX_THISCALL* set_sample_callback)(PreviewInterface* self, PreviewSampleCallback callback, void* data);
  bool(NORVIX_THISCALL* is_preview_enabled)(PreviewInterface* self);
  // Opens the preview window over `parent`, or closes it when it is open.
  void(NORVIX_THISCALL* toggle)(PreviewInterface* self, WindowHandle parent);
  void(NORVIX_THISCALL* display)(PreviewInterface* self, WindowHandle parent, bool show);
  // The picture changed: the current frame is run through the chain again (no new start).
  void(NORVIX_THISCALL* redo_frame)(PreviewInterface* self);
  // What start or param depends on changed: the chain is ended, prepared and started again.
  void(NORVIX_THISCALL* redo_system)(PreviewInterface* self);
  void(NORVIX_THISCALL* undo_system)(PreviewInterface* self);
  // Enables `button` exactly when the host has a video to preview.
  void(NORVIX_THISCALL* init_button)(PreviewInterface* self, WindowHandle button);
  // Closes the window and ends the chain it ran.
  void(NORVIX_THISCALL* close)(PreviewInterface* self);
  bool(NORVIX_THISCALL* sample_current_frame)(PreviewInterface* self);
  int32_t(NORVIX_THISCALL* sample_frames)(PreviewInterface* self);
};

// The second preview interface: the same table and one method more.
struct PreviewTable2 {
  PreviewTable base;
  bool(NORVIX_THISCALL* is_preview_displayed)(PreviewInterface* self);
};

// What `ActivationRecord::preview` points at: the object's first word is its table.
struct PreviewInterface {
  const PreviewTable* table;
};

// Handed to every callback; one per instance, owned by the host.
struct ActivationRecord {
  const FilterRecord* filter;  // the host's copy of the record
  void* instance;              // the host's instance area
  FrameBitmap* dst;
  FrameBitmap* frame;  // the input; in place it is bound to the output's pixels
  void* reserved0;
  FrameBitmap* last;
  int32_t x1, y1, x2, y2;
  FrameState* state;           // null until the host first prepares the instance
  PreviewInterface* preview;   // only during the configuration callback; may be null
  PreviewInterface* preview2;  // the same with the PreviewTable2 methods
  uint32_t source_frame_count;
  FrameBitmap** source_frames;
  FrameBitmap** output_frames;
  void* accelerator;
  uint32_t source_stream_count;
  FrameBitmap* const* source_streams;
};

constexpr int kFilterRecordSize = static_cast<int>(sizeof(FilterRecord));
constexpr int kInstanceSize = 76;

// Offsets as the host computes them: {32-bit, 64-bit}.
constexpr size_t host_offset(size_t x86, size_t x64) { return sizeof(void*) == 4 ? x86 : x64; }

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a 32-bit or a 64-bit host");
static_assert(sizeof(ptrdiff_t) == sizeof(void*), "pitches are pointer-sized");

static_assert(offsetof(HostModule, instance_handle) == host_offset(8, 16), "module instance handle");

static_assert(offsetof(HostFunctions, unregister_filter) == host_offset(4, 8), "unregister entry");
static_assert(offsetof(HostFunctions, init_vtables) == host_offset(16, 32), "vtable entry");
static_assert(offsetof(HostFunctions, except) == host_offset(24, 48), "error entry");
static_assert(offsetof(HostFunctions, get_host_version_info) == host_offset(32, 64), "version entry");
static_assert(sizeof(HostFunctions) == host_offset(36, 72), "function table");

static_assert(offsetof(ScriptFunctionDef, name) == host_offset(4, 8), "function name");
static_assert(offsetof(ScriptFunctionDef, arg_list) == host_offset(8, 16), "argument list");
static_assert(sizeof(ScriptFunctionDef) == host_offset(12, 24), "function entry");
static_assert(offsetof(ScriptObject, func_list) == host_offset(4, 8), "function table");
static_assert(sizeof(ScriptObject) == host_offset(12, 24), "script object");
static_assert(sizeof(ScriptValueType) == 4, "value tag");
static_assert(offsetof(ScriptValue, this_object) == host_offset(4, 8), "value owner");
static_assert(offsetof(ScriptValue, u) == host_offset(8, 16), "value");
static_assert(sizeof(ScriptValue) == host_offset(16, 24), "script value");

static_assert(offsetof(FilterRecord, module) == host_offset(8, 16), "module pointer");
static_assert(offsetof(FilterRecord, name) == host_offset(12, 24), "name");
static_assert(offsetof(FilterRecord, private_data) == host_offset(24, 48), "private data");
static_assert(offsetof(FilterRecord, instance_size) == host_offset(28, 56), "instance size");
static_assert(offsetof(FilterRecord, init) == host_offset(32, 64), "init");
static_assert(offsetof(FilterRecord, deinit) == host_offset(36, 72), "deinit");
static_assert(offsetof(FilterRecord, run) == host_offset(40, 80), "run");
static_assert(offsetof(FilterRecord, param) == host_offset(44, 88), "param");
static_assert(offsetof(FilterRecord, config) == host_offset(48, 96), "config");
static_assert(offsetof(FilterRecord, string) == host_offset(52, 104), "string");
static_assert(offsetof(FilterRecord, start) == host_offset(56, 112), "start");
static_assert(offsetof(FilterRecord, end) == host_offset(60, 120), "end");
static_assert(offsetof(FilterRecord, script_object) == host_offset(64, 128), "script object");
static_assert(offsetof(FilterRecord, script_string) == host_offset(68, 136), "script string");
static_assert(offsetof(FilterRecord, string2) == host_offset(72, 144), "string with length");
static_assert(offsetof(FilterRecord, copy) == host_offset(84, 168), "copy");
static_assert(offsetof(FilterRecord, prefetch) == host_offset(88, 176), "prefetch");
static_assert(offsetof(FilterRecord, copy2) == host_offset(92, 184), "copy with activation");
static_assert(offsetof(FilterRecord, accelerated_run) == host_offset(104, 208), "accelerated run");
static_assert(offsetof(FilterRecord, source_count_low_minus1) == host_offset(108, 216), "source counts");
static_assert(offsetof(FilterRecord, static_about) == host_offset(116, 224), "about");
static_assert(offsetof(FilterRecord, static_configure) == host_offset(120, 232), "configure");
static_assert(sizeof(FilterRecord) == host_offset(124, 240), "filter record");

static_assert(offsetof(FrameBitmap, data) == host_offset(4, 8), "pixel pointer");
static_assert(offsetof(FrameBitmap, palette) == host_offset(8, 16), "palette");
static_assert(offsetof(FrameBitmap, depth) == host_offset(12, 24), "depth");
static_assert(offsetof(FrameBitmap, width) == host_offset(16, 28), "width");
static_assert(offsetof(FrameBitmap, height) == host_offset(20, 32), "height");
static_assert(offsetof(FrameBitmap, pitch) == host_offset(24, 40), "pitch");
static_assert(offsetof(FrameBitmap, modulo) == host_offset(28, 48), "modulo");
static_assert(offsetof(FrameBitmap, size) == host_offset(32, 56), "size");
static_assert(offsetof(FrameBitmap, offset) == host_offset(36, 64), "offset");
static_assert(offsetof(FrameBitmap, flags) == host_offset(40, 72), "flags");
static_assert(offsetof(FrameBitmap, hdc) == host_offset(44, 80), "device context");
static_assert(offsetof(FrameBitmap, frame_rate_hi) == host_offset(48, 88), "rate");
static_assert(offsetof(FrameBitmap, frame_rate_lo) == host_offset(52, 92), "rate divisor");
static_assert(offsetof(FrameBitmap, frame_count) == host_offset(56, 96), "frame count");
static_assert(offsetof(FrameBitmap, pixmap_layout) == host_offset(64, 104), "pixmap layout");
static_assert(offsetof(FrameBitmap, pixmap) == host_offset(68, 112), "pixmap");
static_assert(offsetof(FrameBitmap, aspect_ratio_hi) == host_offset(72, 120), "aspect");
static_assert(offsetof(FrameBitmap, frame_number) == host_offset(80, 128), "frame number");
static_assert(offsetof(FrameBitmap, timestamp_start) == host_offset(88, 136), "start time");
static_assert(offsetof(FrameBitmap, timestamp_end) == host_offset(96, 144), "end time");
static_assert(offsetof(FrameBitmap, cookie) == host_offset(104, 152), "cookie");
static_assert(offsetof(FrameBitmap, accelerated_handle) == host_offset(112, 160), "accelerated handle");
static_assert(offsetof(FrameBitmap, border_height) == host_offset(120, 168), "border");
static_assert(sizeof(FrameBitmap) == host_offset(128, 176), "bitmap");

static_assert(offsetof(FrameState, source_frame_ms) == 16, "frame time");
static_assert(offsetof(FrameState, output_frame) == 28, "output frame");
static_assert(sizeof(FrameState) == 32, "frame state");

static_assert(offsetof(PreviewTable, set_button_callback) == 0, "preview slot 0");
static_assert(offsetof(PreviewTable, set_sample_callback) == host_offset(4, 8), "preview slot 1");
static_assert(offsetof(PreviewTable, is_preview_enabled) == host_offset(8, 16), "preview slot 2");
static_assert(offsetof(PreviewTable, toggle) == host_offset(12, 24), "preview slot 3");
static_assert(offsetof(PreviewTable, display) == host_offset(16, 32), "preview slot 4");
static_assert(offsetof(PreviewTable, redo_frame) == host_offset(20, 40), "preview slot 5");
static_assert(offsetof(PreviewTable, redo_system) == host_offset(24, 48), "preview slot 6");
static_assert(offsetof(PreviewTable, undo_system) == host_offset(28, 56), "preview slot 7");
static_assert(offsetof(PreviewTable, init_button) == host_offset(32, 64), "preview slot 8");
static_assert(offsetof(PreviewTable, close) == host_offset(36, 72), "preview slot 9");
static_assert(offsetof(PreviewTable, sample_current_frame) == host_offset(40, 80), "preview slot 10");
static_assert(offsetof(PreviewTable, sample_frames) == host_offset(44, 88), "preview slot 11");
static_assert(sizeof(PreviewTable) == host_offset(48, 96), "preview table");
static_assert(offsetof(PreviewTable2, is_preview_displayed) == host_offset(48, 96), "preview slot 12");
static_assert(sizeof(PreviewTable2) == host_offset(52, 104), "second preview table");
static_assert(sizeof(PreviewInterface) == sizeof(void*), "the preview object starts with its table");

static_assert(offsetof(ActivationRecord, instance) == host_offset(4, 8), "instance area");
static_assert(offsetof(ActivationRecord, dst) == host_offset(8, 16), "output bitmap");
static_assert(offsetof(ActivationRecord, frame) == host_offset(12, 24), "input bitmap");
static_assert(offsetof(ActivationRecord, last) == host_offset(20, 40), "last bitmap");
static_assert(offsetof(ActivationRecord, x1) == host_offset(24, 48), "margins");
static_assert(offsetof(ActivationRecord, y2) == host_offset(36, 60), "margins end");
static_assert(offsetof(ActivationRecord, state) == host_offset(40, 64), "frame state");
static_assert(offsetof(ActivationRecord, preview) == host_offset(44, 72), "preview");
static_assert(offsetof(ActivationRecord, preview2) == host_offset(48, 80), "second preview");
static_assert(offsetof(ActivationRecord, source_frame_count) == host_offset(52, 88), "source frames");
static_assert(offsetof(ActivationRecord, source_frames) == host_offset(56, 96), "source frame list");
static_assert(offsetof(ActivationRecord, output_frames) == host_offset(60, 104), "output frame list");
static_assert(offsetof(ActivationRecord, accelerator) == host_offset(64, 112), "accelerator");
static_assert(offsetof(ActivationRecord, source_stream_count) == host_offset(68, 120), "source streams");
static_assert(offsetof(ActivationRecord, source_streams) == host_offset(72, 128), "source stream list");
static_assert(sizeof(ActivationRecord) == host_offset(76, 136), "activation");

}  // namespace norvix
