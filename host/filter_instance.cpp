#include "host/filter_instance.h"

#include <cstdio>
#include <new>

#include "source/language_table.h"

namespace norvix {
namespace {
BrushDeleter g_brush_deleter = nullptr;

// Strings are created without exceptions: an allocation failure is a result, not a throw.
std::string* new_string() { return new (std::nothrow) std::string(); }
}  // namespace

void set_brush_deleter(BrushDeleter deleter) { g_brush_deleter = deleter; }

void delete_brush(BrushHandle brush) {
  if (brush != nullptr && g_brush_deleter != nullptr) g_brush_deleter(brush);
}

void FilterInstance::replace_source(SubpictureSource* new_source) {
  delete source;
  source = new_source;
}

int NORVIX_CDECL filter_init(ActivationRecord* activation, const HostFunctions*) {
  FilterInstance* fi = instance_of(activation);
  for (std::string** slot : {&fi->source_path, &fi->index_path, &fi->ifo_path, &fi->gif_path}) {
    *slot = new_string();
    if (*slot == nullptr) return 1;
  }
  fi->time_offset_ms = 0;
  return 0;
}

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
  const FilterInstance* fi = instance_of(activation);
  if (fi->source == nullptr) return;
  // A language name has at most 19 characters, so this is at most 22 with the terminator.
  std::snprintf(text, 23, " (%s)", fi->source->language_text(fi->source->selected_stream()));
}

int NORVIX_CDECL filter_start(ActivationRecord* activation, const HostFunctions*) {
  return instance_of(activation)->source == nullptr ? 1 : 0;
}

}  // namespace norvix
