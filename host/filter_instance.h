#pragma once
// The per-instance record that lives in the host's zero-filled instance area, and the
// callbacks that create, describe, start and end an instance.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "host/host_records.h"
#include "source/common/drawing_settings.h"
#include "source/common/subpicture_source.h"

namespace norvix {

using BrushHandle = void*;

// Raw memory of the host: nothing constructs it as an object; init creates what it owns and
// deinit frees it. Field order is the stored layout.
struct FilterInstance {
  SubpictureSource* source;                  // owned
  std::array<BrushHandle, 4> color_brushes;  // owned; paint the dialog's colour buttons
  // The drawing settings lie spread over the record where the host's layout places them; a
  // whole value (DrawingSettings) moves in and out only through the pair of functions below.
  std::array<uint32_t, DrawingSettings::kColorCount> custom_colors;
  int32_t transparent_color;
  bool use_custom_colors;
  bool forced_only;
  bool blend_by_contrast;
  std::string* source_path;  // owned, the VOB or GIF chosen
  std::string* index_path;   // owned
  std::string* ifo_path;     // owned
  std::string* gif_path;     // owned, target of the export
  bool export_all_languages;
  uint8_t title;  // the disc's title played (1..99); 0: the VOB order
  // The rest of the drawing settings.
  int32_t offset_x;
  int32_t offset_y;
  int32_t time_offset_ms;

  // Replaces the source, destroying the old one.
  void replace_source(SubpictureSource* new_source);
};

static_assert(std::is_trivially_copyable_v<FilterInstance>, "a copy starts as the original's bytes");
static_assert(sizeof(FilterInstance) <= kInstanceSize || sizeof(void*) != 4,
              "the instance record must fit the host's instance area");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(FilterInstance) == kInstanceSize, "32-bit instance layout");
static_assert(offsetof(FilterInstance, forced_only) == 41, "flags share the word of the switch");
static_assert(offsetof(FilterInstance, source_path) == 44, "first string");
static_assert(offsetof(FilterInstance, time_offset_ms) == 72, "time offset");
#endif

// The instance area the module asks the host for: the 76 bytes of the 32-bit host, and on other
// builds (pointers of 8 bytes) what the same fields take there.
constexpr int kRegisteredInstanceSize = sizeof(void*) == 4 ? kInstanceSize : static_cast<int>(sizeof(FilterInstance));

inline FilterInstance* instance_of(const ActivationRecord* activation) {
  return static_cast<FilterInstance*>(activation->instance);
}

// Brushes belong to the platform's drawing layer; the user interface installs the function
// that deletes them, so that deinit can free them without knowing the platform.
using BrushDeleter = void (*)(BrushHandle brush);
void set_brush_deleter(BrushDeleter deleter);
void delete_brush(BrushHandle brush);
// Likewise the functions that make a brush of a platform colour value (0x00BBGGRR) and a new
// brush of another's colour, for instances set up by a script and for copies of an instance.
using BrushMaker = BrushHandle (*)(uint32_t color_value);
using BrushCopier = BrushHandle (*)(BrushHandle brush);
void set_brush_maker(BrushMaker maker);
void set_brush_copier(BrushCopier copier);
// A new brush, or null when none can be made (or there is no platform to make one).
BrushHandle make_brush(uint32_t color_value);
BrushHandle copy_brush(BrushHandle brush);

// The drawing settings the instance's fields hold, and those fields set from a value: the one
// place that copies a whole value in or out (the fields keep the host's layout).
DrawingSettings drawing_settings_of(const FilterInstance& fi);
void store_drawing_settings(FilterInstance& fi, const DrawingSettings& settings);

// Builds in `destination` (raw memory of the instance size) an instance that owns copies of
// everything `from` owns: its paths, its brushes and `source` (null: none). Plain fields are
// copied as they are (the record is copied whole, then every owned field is made anew). What
// cannot be allocated stays null, which deinit and the callbacks take as absent.
void copy_instance(const FilterInstance& from, SubpictureSource* source, void* destination);

int NORVIX_CDECL filter_init(ActivationRecord* activation, const HostFunctions* host);
void NORVIX_CDECL filter_deinit(ActivationRecord* activation, const HostFunctions* host);
int NORVIX_CDECL filter_param_or_end(ActivationRecord* activation, const HostFunctions* host);
// The source time, in ticks, that the run callback draws for `frame` with the host's `state`:
// the frame's time less the instance's time offset. A host that checks what was drawn asks
// the same.
int64_t drawn_source_ticks(const FilterInstance& instance, const FrameState& state, const FrameBitmap& frame);

// Where the run callback draws on the activation's frame: the subtitle due at the frame's time
// goes into the frame rectangle [x1, x2) x [y1, y2) (y from the top, before clipping to the
// frame). Nothing when no subtitle is shown. Decodes the unit due, as the run callback does.
struct SubtitlePlacement {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
};
std::optional<SubtitlePlacement> place_subtitle(const ActivationRecord* activation);

// The run callback: draws the subtitle due at the frame's time with the overlay. Always 0. A
// unit that cannot be decoded is not drawn, and nothing is said (the filter logs nothing): a
// host learns of it from the source.
int NORVIX_CDECL filter_run(const ActivationRecord* activation, const HostFunctions* host);
void NORVIX_CDECL filter_string(const ActivationRecord* activation, const HostFunctions* host, char* text);
void NORVIX_CDECL filter_string2(const ActivationRecord* activation, const HostFunctions* host, char* text,
                                 int max_length);

}  // namespace norvix
