#include "ui/source_selection.h"

#include "source/common/load_damage.h"
#include "source/opener/source_opener.h"
#include "ui/background_jobs.h"
#include "ui/dialog_ids.h"

namespace norvix::ui {
namespace {
// One line per kind of source; the first two are the filter's own from the start.
// "All supported files" first, so that every kind shows at once; a DVD's folder is chosen by
// its VIDEO_TS.IFO, a title set by its VTS_NN_0.IFO.
constexpr const char* kSourceFilter =
    "All supported files|*.vob;*.gif;*.idx;*.sub;*.mkv;*.mks;*.webm;*.ifo|"
    "Ripped Vob(s) (*.vob)|*.vob|"
    "Ripped Gif (*.gif)|*.gif|"
    "VobSub (*.idx;*.sub)|*.idx;*.sub|"
    "Matroska (*.mkv;*.mks;*.webm)|*.mkv;*.mks;*.webm|"
    "DVD folder or title set (VIDEO_TS.IFO, VTS_*_0.IFO)|*.ifo|"
    "|";
constexpr const char* kIfoFilter = "Ifo (*.ifo)|*.ifo||";
constexpr uint32_t kSourceDialogOptions = kFileDialogResizable | kFileDialogExplorer | kFileDialogMultipleSelection |
                                          kFileDialogEnableTemplate | kFileDialogEnableHook | kFileDialogHideReadOnly;
constexpr uint32_t kIfoDialogOptions = kFileDialogResizable | kFileDialogExplorer | kFileDialogHideReadOnly;
static_assert(kSourceDialogOptions == 0x880264 && kIfoDialogOptions == 0x880004, "the dialogs' option values");

FileFinder existing_files(DialogServices* services) {
  return [services](const std::string& path) -> std::optional<std::string> {
    std::optional<int64_t> size = services->file_status(path);
    if (size && *size > 0) return path;
    return std::nullopt;
  };
}

// What the instance's paths were before the selection: a refused one gives them back, so that
// they keep naming the source still in use.
struct PathsInUse {
  std::string source;
  std::string ifo;
  std::string index;
};

PathsInUse paths_in_use(const FilterInstance& fi) { return PathsInUse{*fi.source_path, *fi.ifo_path, *fi.index_path}; }

// A selection that is refused leaves everything as it was, and says why.
void refuse(const DialogContext& context, const PathsInUse& before, const std::string& why) {
  FilterInstance& fi = *context.instance;
  *fi.source_path = before.source;
  *fi.ifo_path = before.ifo;
  *fi.index_path = before.index;
  // The box shows the source in use (it was never changed; shown again all the same, as after
  // every selection).
  if (fi.source != nullptr) {
    show_source_text(context.view, *fi.source_path, fi.source->files().size());
  } else {
    context.view->set_text(kSourceText, "");
  }
  if (!why.empty()) context.services->show_message(MessageKind::kError, why);
}

// The steps both kinds of source end with.
void finish_selection(const DialogContext& context) {
  FilterInstance& fi = *context.instance;
  SubpictureSource& source = *fi.source;
  DialogView* view = context.view;
  DialogSession& session = *context.session;
  // The new source starts on its own stream, which Cancel does not undo.
  session.cancel_substream = source.selected_substream();
  session.filling = true;
  set_position_controls(view, source.video_width, source.video_height, fi.offset_x, fi.offset_y);
  session.filling = false;
  show_shift(view, &source);
  show_source_text(view, *fi.source_path, source.files().size());
  // The colour buttons take the colours of the first subpicture, and custom colours are what
  // the buttons show.
  if (source.decode(0)) {
    for (int i = 0; i < kColorCount; ++i) {
      BrushHandle& brush = fi.color_brushes[static_cast<size_t>(i)];
      if (brush != nullptr) context.services->delete_brush(brush);
      const uint32_t pixel = source.picture_palette()[source.image.colors[static_cast<size_t>(i)] & 0x0F];
      brush = context.services->create_brush(swap_red_blue(pixel));
      view->repaint_control(kFirstColorButton + i);
    }
    store_button_colors(fi, context.services);
  }
  session.preview.redo_system();
}

// What the user is told when the new source came only in part: a damaged container, an index
// that does not belong to these files, a damaged or missing IFO. Empty when all is well.
std::string partial_load_text(const OpenedSource& opened) {
  std::string text;
  auto say = [&text](const std::string& sentence) { text += (text.empty() ? "" : "\n") + sentence; };
  if (opened.damage) say(describe_damage(*opened.damage, *opened.source));
  if (opened.ifo_problem) say(opened.ifo_problem->message());
  if (opened.index_state == IndexState::kRefused && opened.index_problem) {
    say(opened.index_problem->message() + "; \"Create index...\" builds it again from these files");
  }
  return text;
}

// A source whose file asks for starting settings (a VobSub index's org:, custom colors: and
// forced subs:) shows them in the controls, where OK takes them as the user leaves them. The
// custom-colour switch, like its check box, takes effect at once.
void show_initial_settings(const DialogContext& context, const DrawingSettings& asked) {
  FilterInstance& fi = *context.instance;
  DialogView* view = context.view;
  const SubpictureSource& source = *fi.source;
  const DrawingSettings start = started_as_asked(drawing_settings_of(fi), asked);
  // Into the instance as well, which the host's preview draws (Cancel puts back what was).
  store_drawing_settings(fi, start);
  context.session->filling = true;
  set_position_controls(view, source.video_width, source.video_height, start.offset_x, start.offset_y);
  context.session->filling = false;
  show_shift(view, &source);
  view->check(kForcedOnlyCheck, start.forced_only);
  view->check(kCustomColorsCheck, start.use_custom_colors);
  enable_color_controls(view, start.use_custom_colors);
  if (!start.use_custom_colors) return;
  // The colour buttons show the colours asked for, and custom colours are what they show.
  for (int i = 0; i < kColorCount; ++i) {
    BrushHandle& brush = fi.color_brushes[static_cast<size_t>(i)];
    if (brush != nullptr) context.services->delete_brush(brush);
    brush = context.services->create_brush(swap_red_blue(start.custom_colors[static_cast<size_t>(i)]));
    view->repaint_control(kFirstColorButton + i);
  }
  const int transparent =
      start.transparent_color >= 0 && start.transparent_color < kColorCount ? start.transparent_color : 0;
  view->check_radio(kFirstColorRadio, kLastColorRadio, kFirstColorRadio + transparent);
  fi.transparent_color = transparent;
  store_button_colors(fi, context.services);
}

// Installs what the opener made: the new source replaces the old one at once.
void install(const DialogContext& context, OpenedSource&& opened) {
  FilterInstance& fi = *context.instance;
  DialogView* view = context.view;
  if (opened.vob_based()) {
    // The IFO the new title was read with, none when it has none: the index job reads it again,
    // and another title's would give these files its languages.
    *fi.ifo_path = opened.ifo_path;
    *fi.index_path = opened.index_path;
  }
  const std::string partial = partial_load_text(opened);
  fi.replace_source(opened.source.release());
  // The last job's line and bar were about the source before.
  view->set_text(kJobStatus, "");
  view->set_progress(kJobProgress, 0);
  SubpictureSource& source = *fi.source;
  // A new source starts on the language its file selects first (a VobSub index's langidx:).
  if (!opened.vob_based()) source.select_substream(source.substream_of_language(source.default_language()));
  const bool ready = opened.ready();
  if (ready) {
    fill_language_list(source, view);
  } else {
    // Nothing to choose until the index is built; the old source's languages are gone with it.
    view->list_reset(kLanguageList);
    view->list_reset(kTitleList);
    view->enable(kTitleList, false);
  }
  view->enable(kOkButton, ready);
  view->enable(kSaveGifButton, ready);
  // Only VOB data can be indexed; the other kinds carry their own times.
  view->enable(kCreateIndexButton, opened.vob_based());
  finish_selection(context);
  if (std::optional<DrawingSettings> start = source.initial_settings()) {
    show_initial_settings(context, *start);
    context.session->preview.redo_frame();
  }
  // Said when the source is chosen, once everything shows it.
  if (!partial.empty()) context.services->show_message(MessageKind::kWarning, partial);
}

// The old source stays until the new one is there: a source that cannot be opened changes
// nothing. A container that cannot be read is installed all the same, with nothing in it.
void select_gif(const DialogContext& context, const PathsInUse& before) {
  FilterInstance& fi = *context.instance;
  SourceRequest request;
  request.paths = {*fi.source_path};
  request.kind = SourceKind::kGifContainer;
  request.progress = report_progress;
  request.keep_unreadable_container = true;
  Result<OpenedSource> opened = context.services->open_source(request);
  if (!opened) return refuse(context, before, opened.error().message());
  install(context, std::move(*opened));
}

// VOB files whose IFO is there but damaged, without an index: they can be neither shown nor
// indexed (the index job refuses an IFO it cannot read, which would give wrong or no languages),
// so they do not replace the source in use. Without any IFO they are indexed from what the VOB
// files hold.
std::optional<std::string> unusable_title(const OpenedSource& opened) {
  if (!opened.vob_based() || opened.ready() || !opened.ifo_problem || opened.ifo_path.empty()) return std::nullopt;
  return opened.ifo_problem->message() +
         "\nWithout a sound IFO and without an index these VOB files can be neither shown nor indexed; the "
         "subtitles in use stay.";
}

void select_vob(const DialogContext& context, const FileDialogResult& selection, const PathsInUse& before) {
  FilterInstance& fi = *context.instance;
  DialogServices* services = context.services;
  FileFinder exists = existing_files(services);

  std::string ifo_path;
  if (selection.custom_data & kOptionIfo) {
    if (std::optional<std::string> found = find_ifo(*fi.source_path, exists)) ifo_path = *found;
  }
  if (ifo_path.empty()) {
    FileDialogRequest request;
    request.default_extension = "ifo";
    request.filter = kIfoFilter;
    request.options = kIfoDialogOptions;
    FileDialogResult chosen;
    // Without an IFO the selection stops here; the previous source stays.
    if (!services->run_file_dialog(request, &chosen)) return refuse(context, before, "");
    // The full path, for the same reason as the export target's.
    ifo_path = chosen.paths.front();
  }
  *fi.ifo_path = ifo_path;
  *fi.index_path = index_path_for(*fi.source_path);

  SourceRequest request;
  request.paths = selection.paths;
  request.kind = SourceKind::kVobFiles;
  request.ifo_path = *fi.ifo_path;
  request.search_ifo = false;
  request.follow_sequence = (selection.custom_data & kOptionSequence) != 0;
  request.skip_missing_files = true;
  request.index_path = *fi.index_path;
  request.progress = report_progress;
  request.find = exists;
  // A new title starts on its first language, whichever substream the title's map gives it.
  request.language = 0;
  Result<OpenedSource> opened = services->open_source(request);
  if (!opened) return refuse(context, before, opened.error().message());
  if (std::optional<std::string> why = unusable_title(*opened)) return refuse(context, before, *why);
  install(context, std::move(*opened));
}

// The kinds that carry their own units besides the GIF container, and a disc's folder or IFO.
void select_other(const DialogContext& context, SourceKind kind, const PathsInUse& before) {
  FilterInstance& fi = *context.instance;
  SourceRequest request;
  request.paths = {*fi.source_path};
  request.kind = kind;
  request.progress = report_progress;
  Result<OpenedSource> opened = context.services->open_source(request);
  if (!opened) return refuse(context, before, opened.error().message());
  if (std::optional<std::string> why = unusable_title(*opened)) return refuse(context, before, *why);
  install(context, std::move(*opened));
}
}  // namespace

void select_source(const DialogContext& context) {
  // The button is disabled while a worker owns the source; a stray command changes nothing.
  if (job_active()) return;
  FileDialogRequest request;
  request.filter = kSourceFilter;
  request.options = kSourceDialogOptions;
  request.option_template = FileDialogTemplate::kOpenOptions;
  FileDialogResult selection;
  if (!context.services->run_file_dialog(request, &selection) || selection.paths.empty()) return;

  const PathsInUse before = paths_in_use(*context.instance);
  *context.instance->source_path = selection.paths.front();
  // What the file is comes from its content; a file of no kind changes nothing.
  Result<SourceKind> kind = detect_source_kind(*context.instance->source_path);
  if (!kind) return refuse(context, before, kind.error().message());
  switch (*kind) {
    case SourceKind::kVobFiles:
      select_vob(context, selection, before);
      break;
    case SourceKind::kGifContainer:
      select_gif(context, before);
      break;
    default:
      select_other(context, *kind, before);
      break;
  }
}

}  // namespace norvix::ui
