/*
 * Carries an instance of the subtitle filter from init to deinit and, for each frame, turns the
 * host's time into a picture and a rectangle to draw. The instance is raw host memory, so init,
 * deinit and the copy manage its strings, brushes and source by hand. A run goes from frame time
 * to source ticks, to the unit due at that time, to its decoded picture, and then to a rectangle
 * scaled to the frame. The decoded picture stays in the source, where the run callback picks it
 * up, so placing must come before drawing. Brushes go through three module-wide hooks.
 */
#include "host/filter_instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "host/frame_time.h"
#include "host/overlay.h"
#include "source/common/language_table.h"

namespace norvix {
namespace {
// The hooks are shared by all instances and null until installed; without them no brush is made,
// copied or deleted.
BrushDeleter g_brush_deleter = nullptr;
BrushMaker g_brush_maker = nullptr;
BrushCopier g_brush_copier = nullptr;

// A language name has at most 19 characters: " (" name ")" and the terminator.
constexpr int kStringTextSize = 23;

// Strings are created without exceptions: an allocation failure is a result, not a throw.
std::string* new_string() { return new (std::nothrow) std::string(); }

std::string* copy_string(const std::string* from) {
  if (from == nullptr) return nullptr;
  // Copying the characters can allocate as well as creating the object, so a nothrow new would not
  // be enough and the exception is caught here.
  try {
    return new std::string(*from);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Truncates toward zero into int32, saturating where the value does not fit.
int32_t to_int32(double value) {
  // The negated comparisons also catch NaN, which fails every comparison and so becomes the
  // smallest int32; the cast below then only sees values in range.
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(value < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// " (language)" of the selected substream into `text` of `size` bytes; nothing without a source.
void write_string_text(const FilterInstance& fi, char* text, int size) {
  if (fi.source == nullptr || text == nullptr || size <= 0) return;
  // The text is cut to fit and still terminated: a size of 10 leaves at most 9 characters.
  std::snprintf(text, static_cast<size_t>(size), " (%s)", fi.source->language_text(fi.source->selected_language()));
}
}  // namespace

void set_brush_deleter(BrushDeleter deleter) { g_brush_deleter = deleter; }

void delete_brush(BrushHandle brush) {
  if (brush != nullptr && g_brush_deleter != nullptr) g_brush_deleter(brush);
}

void set_brush_maker(BrushMaker maker) { g_brush_maker = maker; }
void set_brush_copier(BrushCopier copier) { g_brush_copier = copier; }

BrushHandle make_brush(uint32_t color_value) { return g_brush_maker != nullptr ? g_brush_maker(color_value) : nullptr; }

// The original handle is never returned in place of a copy, because two instances would then each
// delete it.
BrushHandle copy_brush(BrushHandle brush) {
  return brush != nullptr && g_brush_copier != nullptr ? g_brush_copier(brush) : nullptr;
}

DrawingSettings drawing_settings_of(const FilterInstance& fi) {
  DrawingSettings settings;
  settings.offset_x = fi.offset_x;
  settings.offset_y = fi.offset_y;
  settings.time_offset_ms = fi.time_offset_ms;
  settings.use_custom_colors = fi.use_custom_colors;
  settings.custom_colors = fi.custom_colors;
  settings.transparent_color = fi.transparent_color;
  settings.forced_only = fi.forced_only;
  settings.blend_by_contrast = fi.blend_by_contrast;
  return settings;
}

// Mirrors drawing_settings_of field by field; a setting added to only one of the two is lost when
// a value goes out and back in.
void store_drawing_settings(FilterInstance& fi, const DrawingSettings& settings) {
  fi.offset_x = settings.offset_x;
  fi.offset_y = settings.offset_y;
  fi.time_offset_ms = settings.time_offset_ms;
  fi.use_custom_colors = settings.use_custom_colors;
  fi.custom_colors = settings.custom_colors;
  fi.transparent_color = settings.transparent_color;
  fi.forced_only = settings.forced_only;
  fi.blend_by_contrast = settings.blend_by_contrast;
}

void copy_instance(const FilterInstance& from, SubpictureSource* source, void* destination) {
  // The destination is uninitialised memory: the plain fields come as they are; the owned ones
  // are emptied at once, then made anew, so that nothing is ever shared with `from`.
  std::memcpy(destination, &from, sizeof(FilterInstance));
  auto* to = static_cast<FilterInstance*>(destination);
  // The new instance takes ownership of `source`, so the caller must pass one that no other
  // instance holds.
  to->source = source;
  to->color_brushes = {};
  to->source_path = to->index_path = to->ifo_path = to->gif_path = nullptr;
  for (size_t i = 0; i < from.color_brushes.size(); ++i) to->color_brushes[i] = copy_brush(from.color_brushes[i]);
  to->source_path = copy_string(from.source_path);
  to->index_path = copy_string(from.index_path);
  to->ifo_path = copy_string(from.ifo_path);
  to->gif_path = copy_string(from.gif_path);
}

// The old source goes first, so `new_source` must not be the one already held; references into the
// old source's image end here too.
void FilterInstance::replace_source(SubpictureSource* new_source) {
  delete source;
  source = new_source;
}

int NORVIX_CDECL filter_init(ActivationRecord* activation, const HostFunctions*) {
  FilterInstance* fi = instance_of(activation);
  for (std::string** slot : {&fi->source_path, &fi->index_path, &fi->ifo_path, &fi->gif_path}) {
    *slot = new_string();
    // Strings made before the failure stay in their slots, and the later slots keep the null of
    // the zero-filled area, so deinit can handle a half-made instance.
    if (*slot == nullptr) return 1;
  }
  fi->time_offset_ms = 0;
  return 0;
}

// Each pointer is nulled once freed, so a second call finds nothing left to free.
void NORVIX_CDECL filter_deinit(ActivationRecord* activation, const HostFunctions*) {
  FilterInstance* fi = instance_of(activation);
  for (std::string** slot : {&fi->source_path, &fi->index_path, &fi->ifo_path, &fi->gif_path}) {
    delete *slot;
    *slot = nullptr;
  }
  for (BrushHandle& brush : fi->color_brushes) {
    delete_brush(brush);
    brush = nullptr;
  }
  fi->replace_source(nullptr);
}

int NORVIX_CDECL filter_param_or_end(ActivationRecord*, const HostFunctions*) { return 0; }

void NORVIX_CDECL filter_string(const ActivationRecord* activation, const HostFunctions*, char* text) {
  // The host gives no length here, so its buffer must hold the full 23 bytes.
  write_string_text(*instance_of(activation), text, kStringTextSize);
}

void NORVIX_CDECL filter_string2(const ActivationRecord* activation, const HostFunctions*, char* text, int max_length) {
  write_string_text(*instance_of(activation), text, std::min(max_length, kStringTextSize));
}

// A positive offset delays the subtitles: frame 100 at 25 frames a second is at 360000 ticks, and
// an offset of 500 ms takes off 45000, so what is due at 315000 is drawn. The offset is widened
// before multiplying because the product can exceed 32 bits.
int64_t drawn_source_ticks(const FilterInstance& instance, const FrameState& state, const FrameBitmap& frame) {
  // Times go to the tick; their milliseconds compare by 32 bits, wrapping as the host's do.
  return source_frame_ticks(state.source_frame_ms, state.current_source_frame, frame.frame_rate_hi,
                            frame.frame_rate_lo) -
         int64_t{instance.time_offset_ms} * kTicksPerMs;
}

std::optional<SubtitlePlacement> place_subtitle(const ActivationRecord* activation) {
  FilterInstance* fi = instance_of(activation);
  SubpictureSource* source = fi->source;
  if (source == nullptr || activation->frame == nullptr || activation->state == nullptr) return std::nullopt;

  const int64_t t = drawn_source_ticks(*fi, *activation->state, *activation->frame);
  int64_t elapsed = 0;
  const int n = source->find_entry_at_ticks(t, &elapsed);
  // Decoding comes before the tests below, since the delays and the forced flag are read from the
  // decoded picture.
  if (!source->decode(n)) return std::nullopt;
  const SubpictureImage& picture = source->image;
  // A unit is on screen between its start and stop delays; with forced subtitles only, the
  // others are decoded (they still end what came before them) but not drawn.
  if (!picture.shown_at_ticks(elapsed)) return std::nullopt;
  if (fi->forced_only && !picture.forced) return std::nullopt;
  // Both sizes are divisors below.
  if (source->video_width <= 0 || source->video_height <= 0) return std::nullopt;

  const FrameBitmap& frame = *activation->frame;
  const double sx = static_cast<double>(frame.width) / source->video_width;
  const double sy = static_cast<double>(frame.height) / source->video_height;
  SubtitlePlacement placed{};
  // Offsets count in pixels of the subtitle's video, so they are added before scaling. With a
  // video height of 576 and a frame height of 1080, sy is 1.875; a top of 400 with an offset of 16
  // lands on row 780. The sum is made in double, where it cannot overflow int32.
  placed.x1 = to_int32((static_cast<double>(picture.left) + fi->offset_x) * sx);
  placed.y1 = to_int32((static_cast<double>(picture.top) + fi->offset_y) * sy);
  placed.x2 = to_int32((static_cast<double>(picture.right) + fi->offset_x) * sx);
  placed.y2 = to_int32((static_cast<double>(picture.bottom) + fi->offset_y) * sy);
  return placed;
}

int NORVIX_CDECL filter_run(const ActivationRecord* activation, const HostFunctions*) {
  const std::optional<SubtitlePlacement> placed = place_subtitle(activation);
  // A placement implies that source, frame and state are all present, so the code below uses them
  // unchecked.
  if (!placed) return 0;
  const FilterInstance* fi = instance_of(activation);
  const SubpictureSource* source = fi->source;
  draw_subpicture(*activation->frame, placed->x1, placed->y1, placed->x2, placed->y2, source->image,
                  source->picture_palette(), fi->use_custom_colors ? &fi->custom_colors : nullptr,
                  fi->transparent_color, fi->blend_by_contrast);
  return 0;
}

}  // namespace norvix
