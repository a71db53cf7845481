#include "module/script_replay.h"

#include "host/callback_barrier.h"
#include "module/configured_source.h"
#include "ui/color_value.h"

namespace norvix {
namespace {
constexpr uint32_t kColorMask = 0x00FFFFFF;
constexpr int32_t kLastColorIndex = 3;

std::string* assign_string(std::string*& slot, const std::string& value) {
  if (slot == nullptr) {
    slot = new std::string(value);
  } else {
    *slot = value;
  }
  return slot;
}

int32_t int_argument(const ScriptValue& value) {
  switch (value.type) {
    case kScriptLong:
      return static_cast<int32_t>(value.u.l);
    case kScriptInt:
      return value.u.i;
    default:
      return 0;
  }
}

const char* string_argument(const ScriptValue& value) {
  if (value.type != kScriptString || value.u.s == nullptr || *value.u.s == nullptr) return nullptr;
  return *value.u.s;
}

// Config(source, ifo, stream, x, y, time, custom, c0, c1, c2, c3, transparent, forced, blend,
// title); lines saved before the title came leave it out. The host checks the argument kinds
// against the table; a call that does not match it (a hand-written line) changes nothing.
void NORVIX_CDECL script_config(ScriptInterpreter*, void* activation, const ScriptValue* argv, int argc) {
  if (activation == nullptr || argv == nullptr ||
      (argc != kConfigArgumentCount && argc != kConfigArgumentCountWithoutTitle)) {
    return;
  }
  const char* source_path = string_argument(argv[0]);
  const char* ifo_path = string_argument(argv[1]);
  if (source_path == nullptr || ifo_path == nullptr) return;
  for (int k = kConfigStringCount; k < argc; ++k) {
    if (argv[k].type != kScriptInt && argv[k].type != kScriptLong) return;
  }
  auto* fi = instance_of(static_cast<ActivationRecord*>(activation));
  // A failure to allocate leaves what was stored; the start callback reports a source that
  // could not be opened.
  ConfigSettings settings;
  settings.source_path = source_path;
  settings.ifo_path = ifo_path;
  const ScriptValue* number = argv + kConfigStringCount;
  settings.substream = int_argument(*number++);
  DrawingSettings& drawing = settings.drawing;
  drawing.offset_x = int_argument(*number++);
  drawing.offset_y = int_argument(*number++);
  drawing.time_offset_ms = int_argument(*number++);
  drawing.use_custom_colors = int_argument(*number++) != 0;
  for (uint32_t& color : drawing.custom_colors) color = static_cast<uint32_t>(int_argument(*number++));
  drawing.transparent_color = int_argument(*number++);
  drawing.forced_only = int_argument(*number++) != 0;
  drawing.blend_by_contrast = int_argument(*number++) != 0;
  if (argc == kConfigArgumentCount) settings.title = int_argument(*number++);
  apply_settings(*fi, settings);
}

const ScriptFunctionDef kScriptFunctions[] = {
    {guarded<script_config>, kConfigMethod, kConfigArguments},
    // An overload follows its first entry with no name of its own.
    {guarded<script_config>, nullptr, kConfigArgumentsWithoutTitle},
    {nullptr, nullptr, nullptr},
};
const ScriptObject kConfigScriptObject = {nullptr, kScriptFunctions, nullptr};
}  // namespace

void apply_settings(FilterInstance& fi, const ConfigSettings& settings) {
  // A hand-written line may hold what no dialog stores: colours beyond 24 bits, a transparent
  // value beyond the four.
  DrawingSettings drawing = settings.drawing;
  for (uint32_t& color : drawing.custom_colors) color &= kColorMask;
  if (drawing.transparent_color < 0 || drawing.transparent_color > kLastColorIndex) drawing.transparent_color = 0;
  store_drawing_settings(fi, drawing);
  for (size_t i = 0; i < fi.color_brushes.size(); ++i) {
    // The colour buttons show what OK stored, as after the dialog.
    delete_brush(fi.color_brushes[i]);
    fi.color_brushes[i] = make_brush(ui::swap_red_blue(fi.custom_colors[i]));
  }
  fi.title = static_cast<uint8_t>(settings.title >= 0 && settings.title <= kMaxTitle ? settings.title : 0);

  assign_string(fi.source_path, settings.source_path);
  assign_string(fi.ifo_path, settings.ifo_path);
  // The index lies beside the first VOB: the opener finds it.
  assign_string(fi.index_path, "");
  if (fi.gif_path == nullptr) fi.gif_path = new std::string();

  Result<OpenedSource> opened = open_stored_source(fi, settings.substream);
  if (opened.ok()) assign_string(fi.index_path, opened->index_path);
  fi.replace_source(opened.ok() ? opened->source.release() : nullptr);
}

const ScriptObject* config_script_object() { return &kConfigScriptObject; }

}  // namespace norvix
