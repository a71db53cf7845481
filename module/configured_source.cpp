#include "module/configured_source.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "gif/gif_subpicture_source.h"
#include "host/callback_barrier.h"
#include "platform/file.h"
#include "ui/background_jobs.h"
#include "ui/color_value.h"

namespace norvix {
namespace {
constexpr uint32_t kColorMask = 0x00FFFFFF;
constexpr int32_t kLastColorIndex = 3;
// Enough for a sentence around two full paths.
constexpr size_t kProblemSize = 1024;

constexpr const char* kCreateIndexAdvice =
    "open the filter's configuration and press \"Create index...\"";

Error problem(const std::string& file, std::string sentence) { return Error{file, -1, std::move(sentence)}; }

bool is_vob_source(const FilterInstance& fi) {
  return fi.source != nullptr && fi.source->can_index() && fi.source_path != nullptr && !fi.source_path->empty();
}

std::string stored_index_path(const FilterInstance& fi) {
  if (fi.index_path != nullptr && !fi.index_path->empty()) return *fi.index_path;
  return fi.source_path != nullptr ? index_path_for(*fi.source_path) : std::string();
}

bool has_entries(const SubpictureSource& source) {
  for (const std::vector<SubpictureEntry>& table : source.entries) {
    if (!table.empty()) return true;
  }
  return false;
}

// Why the index of `vob` did not load: there is none, or the opener said what is wrong with it.
Error index_problem(const std::string& vob, const OpenedSource& opened) {
  if (opened.index_state == IndexState::kRefused && opened.index_problem) {
    Error reason = *opened.index_problem;
    if (reason.file.empty()) reason.file = opened.index_path;
    return problem(opened.index_path, "the index " + reason.message() + "; " + kCreateIndexAdvice + " to make it again");
  }
  return problem(vob, "no index for " + vob + "; " + kCreateIndexAdvice);
}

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

// Config(source, ifo, stream, x, y, time, custom, c0, c1, c2, c3, transparent, forced, blend).
// The host checks the argument kinds against the table; a call that does not match it (a
// hand-written line) changes nothing.
void NORVIX_CDECL script_config(ScriptInterpreter*, void* activation, const ScriptValue* argv, int argc) {
  if (activation == nullptr || argv == nullptr || argc != kConfigArgumentCount) return;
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
  settings.stream = int_argument(*number++);
  settings.offset_x = int_argument(*number++);
  settings.offset_y = int_argument(*number++);
  settings.time_offset_ms = int_argument(*number++);
  settings.use_custom_colors = int_argument(*number++) != 0;
  for (uint32_t& color : settings.custom_colors) color = static_cast<uint32_t>(int_argument(*number++));
  settings.transparent_color = int_argument(*number++);
  settings.forced_only = int_argument(*number++) != 0;
  settings.blend_by_contrast = int_argument(*number++) != 0;
  apply_settings(*fi, settings);
}

const ScriptFunctionDef kScriptFunctions[] = {
    {guarded<script_config>, kConfigMethod, kConfigArguments},
    {nullptr, nullptr, nullptr},
};
const ScriptObject kConfigScriptObject = {nullptr, kScriptFunctions, nullptr};

// The start callback's work, behind the barrier and with everything it allocates freed before
// it returns; `problem_text` keeps what it holds when the work throws.
bool prepare_for_start(FilterInstance& fi, char* problem_text, size_t size) {
  return call_guarded(false, [&] {
    const Status status = prepare_source(fi);
    if (status.ok()) return true;
    std::snprintf(problem_text, size, "%s", status.error().what.c_str());
    return false;
  });
}

SubpictureSource* copy_source(const FilterInstance& from) {
  // A job works on a copy of its own, so the instance's source is only ever touched on the
  // dialog's thread, where the host clones too: a plain copy is consistent.
  return from.source == nullptr ? nullptr : from.source->clone();
}
}  // namespace

Result<OpenedSource> open_stored_source(const FilterInstance& fi, int stream) {
  const std::string path = fi.source_path != nullptr ? *fi.source_path : std::string();
  if (path.empty()) {
    return problem(path,
                   "no subtitle source is set; open the filter's configuration and select the VOB files or a GIF "
                   "container");
  }
  SourceRequest request;
  request.paths = {path};
  if (fi.ifo_path != nullptr) request.ifo_path = *fi.ifo_path;
  request.index_path = stored_index_path(fi);
  request.substream = stream;
  request.progress = ui::report_progress;
  request.make_gif = GifSubpictureSource::make;
  Result<OpenedSource> opened = open_source(request);
  if (!opened) return problem(path, "cannot open the subtitle source: " + opened.error().message());
  // The palette and the languages come only from the IFO: without one nothing can be drawn right.
  if (opened->vob_based() && opened->ifo_path.empty()) {
    if (fi.ifo_path != nullptr && !fi.ifo_path->empty()) {
      return problem(*fi.ifo_path, "cannot open the IFO file " + *fi.ifo_path + ": there is no such file, or it is empty");
    }
    return problem(path, "no IFO file belongs to " + path + "; open the filter's configuration and select it");
  }
  return opened;
}

void apply_settings(FilterInstance& fi, const ConfigSettings& settings) {
  fi.offset_x = settings.offset_x;
  fi.offset_y = settings.offset_y;
  fi.time_offset_ms = settings.time_offset_ms;
  fi.use_custom_colors = settings.use_custom_colors;
  for (size_t i = 0; i < fi.custom_colors.size(); ++i) {
    fi.custom_colors[i] = settings.custom_colors[i] & kColorMask;
    // The colour buttons show what OK stored, as after the dialog.
    delete_brush(fi.color_brushes[i]);
    fi.color_brushes[i] = make_brush(ui::swap_red_blue(fi.custom_colors[i]));
  }
  fi.transparent_color =
      settings.transparent_color >= 0 && settings.transparent_color <= kLastColorIndex ? settings.transparent_color : 0;
  fi.forced_only = settings.forced_only;
  fi.blend_by_contrast = settings.blend_by_contrast;

  assign_string(fi.source_path, settings.source_path);
  assign_string(fi.ifo_path, settings.ifo_path);
  // The index lies beside the first VOB: the opener finds it.
  assign_string(fi.index_path, "");
  if (fi.gif_path == nullptr) fi.gif_path = new std::string();

  Result<OpenedSource> opened = open_stored_source(fi, settings.stream);
  if (opened.ok()) assign_string(fi.index_path, opened->index_path);
  fi.replace_source(opened.ok() ? opened->source.release() : nullptr);
}

Status prepare_source(FilterInstance& fi) {
  if (fi.source == nullptr) {
    Result<OpenedSource> opened = open_stored_source(fi, 0);
    if (!opened.ok()) return opened.error();
    // Kept also without an index, so that the dialog can make one.
    fi.replace_source(opened->source.release());
    if (opened->ready()) return success();
    return index_problem(*fi.source_path, *opened);
  }
  // Only a VOB source with empty tables lacks an index: none when it opened, maybe one now.
  if (!is_vob_source(fi) || has_entries(*fi.source)) return success();
  OpenedSource retry;
  retry.index_path = stored_index_path(fi);
  Status loaded = fi.source->load_index_checked(retry.index_path);
  if (loaded.ok()) return success();
  retry.index_state = platform::file_size(retry.index_path) ? IndexState::kRefused : IndexState::kMissing;
  retry.index_problem = loaded.error();
  return index_problem(*fi.source_path, retry);
}

const ScriptObject* config_script_object() { return &kConfigScriptObject; }

int NORVIX_CDECL filter_start_prepared(ActivationRecord* activation, const HostFunctions* host) {
  char problem_text[kProblemSize] = "there is not enough memory to open the subtitle source";
  if (prepare_for_start(*instance_of(activation), problem_text, sizeof problem_text)) return 0;
  // The host's error function throws through this frame, which therefore owns nothing.
  if (host != nullptr && host->except != nullptr) host->except("%s", problem_text);
  return 1;
}

void NORVIX_CDECL filter_copy(ActivationRecord* activation, const HostFunctions*, void* destination) {
  // An empty instance first: whatever fails later, the host's deinit finds valid fields.
  std::memset(destination, 0, sizeof(FilterInstance));
  const FilterInstance& from = *instance_of(activation);
  copy_instance(from, copy_source(from), destination);
}

void NORVIX_CDECL filter_copy2(ActivationRecord* activation, const HostFunctions* host, void* destination,
                               ActivationRecord*, const HostFunctions*) {
  filter_copy(activation, host, destination);
}

}  // namespace norvix
