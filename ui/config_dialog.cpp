#include "ui/config_dialog.h"

#include <cstdio>

#include "source/opener/source_detection.h"
#include "source/dvd/dvd_title_source.h"
#include "ui/background_jobs.h"
#include "ui/dialog_ids.h"
#include "ui/language_list.h"
#include "ui/source_selection.h"
#include "ui/time_offset_input.h"

namespace norvix::ui {
namespace {
constexpr ColorValue kPreviewCanvasColor = 0x0000FF;  // red, platform form
constexpr ColorValue kPreviewFrameColor = 0x000000;   // black
// The preview pane shows a 3 x 3 grid of frame-sized cells; the middle one is the frame.
constexpr int kPreviewCells = 3;
constexpr const char* kMinusSign = "\xE2\x88\x92";  // U+2212
constexpr const char* kTimeOffsetRefused =
    "The time offset is a whole number of milliseconds from -1073741824 to 1073741824, with a minus sign for "
    "subtitles shown earlier.";

// Arithmetic on the 32-bit fields without overflow: values from files may be anything.
int16_t low16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }
int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF)); }
}  // namespace

void store_button_colors(FilterInstance& fi, DialogServices* services) {
  for (size_t i = 0; i < fi.custom_colors.size(); ++i) {
    // A button that never got a brush stands for black.
    BrushHandle brush = fi.color_brushes[i];
    fi.custom_colors[i] = brush != nullptr ? swap_red_blue(services->brush_color(brush)) : 0;
  }
}

// The substream the list selection shows: item n is language n, through the title's stream map.
int list_substream(const SubpictureSource& source, DialogView* view) {
  return source.substream_of_language(view->list_selection(kLanguageList)) & SubpictureSource::kSubstreamMask;
}

namespace {
// The language list's items alone, with the units the source's entries hold now.
void fill_language_items(const SubpictureSource& source, DialogView* view) {
  view->list_reset(kLanguageList);
  const std::vector<LanguageUnits> counts = count_language_units(source);
  for (size_t n = 0; n < counts.size(); ++n) {
    view->list_add(kLanguageList, language_item_text(source, static_cast<int>(n), counts[n]));
  }
  if (!counts.empty()) view->list_select(kLanguageList, source.selected_language());
}
}  // namespace

void fill_language_list(const SubpictureSource& source, DialogView* view) {
  fill_language_items(source, view);
  fill_title_list(source, view);
}

void fill_title_list(const SubpictureSource& shown, DialogView* view) {
  view->list_reset(kTitleList);
  // One chain with units plays the same whichever title is asked for.
  const auto* title_source = dynamic_cast<const DvdTitleSource*>(&shown);
  const bool offered =
      title_source != nullptr && !title_source->set_titles.empty() && title_source->chains_with_units() > 1;
  view->enable(kTitleList, offered);
  if (!offered) return;
  const DvdTitleSource& source = *title_source;
  view->list_add(kTitleList, "All");
  int selected = 0;
  for (size_t t = 0; t < source.set_titles.size(); ++t) {
    const int number = source.set_titles[t].disc_title;
    view->list_add(kTitleList, "Title " + std::to_string(number));
    if (number == source.played_title) selected = static_cast<int>(t) + 1;
  }
  view->list_select(kTitleList, selected);
}

// The title chosen in the list, played: the index again in the VOB order, then the title's
// cells in its chain's order. The choice is kept in the instance (its saved line carries it).
void play_listed_title(FilterInstance& fi, DialogView* view) {
  auto* title_source = dynamic_cast<DvdTitleSource*>(fi.source);
  if (title_source == nullptr) return;  // only a VOB title has titles to play
  DvdTitleSource& source = *title_source;
  const int item = view->list_selection(kTitleList);
  const SetTitle* chosen = item >= 1 && static_cast<size_t>(item) <= source.set_titles.size()
                               ? &source.set_titles[static_cast<size_t>(item) - 1]
                               : nullptr;
  const int title = chosen != nullptr ? chosen->disc_title : 0;
  if (title == source.played_title || fi.index_path == nullptr) return;
  const int substream = source.selected_substream();
  if (!source.load_index(*fi.index_path).ok()) return;
  source.played_title = 0;
  if (chosen != nullptr && source.play_title(chosen->set_title).ok()) source.played_title = title;
  source.select_substream(substream);
  fi.title = static_cast<uint8_t>(source.played_title);
}

void set_position_controls(DialogView* view, int32_t w, int32_t h, int32_t offset_x, int32_t offset_y) {
  view->set_range16(kXUpDown, 0, low16(2 * static_cast<int64_t>(w)));
  view->set_position16(kXUpDown, low16(static_cast<int64_t>(offset_x) + w));
  // A reversed range: the up arrow lowers the value and moves the subtitle up.
  view->set_range16(kYUpDown, low16(2 * static_cast<int64_t>(h)), 0);
  view->set_position16(kYUpDown, low16(static_cast<int64_t>(offset_y) + h));
}

std::string shift_text(int32_t dx, int32_t dy) {
  auto signed_text = [](int32_t value) {
    const int64_t wide = value;
    return (wide < 0 ? std::string(kMinusSign) : std::string("+")) + std::to_string(wide < 0 ? -wide : wide);
  };
  return "shift " + signed_text(dx) + ", " + signed_text(dy);
}

void show_shift(DialogView* view, const SubpictureSource* source) {
  if (source == nullptr) {
    view->set_text(kShiftText, "");
    return;
  }
  view->set_text(kShiftText,
                 shift_text(low32(static_cast<int64_t>(view->position16(kXUpDown)) - source->video_width),
                            low32(static_cast<int64_t>(view->position16(kYUpDown)) - source->video_height)));
}

void show_source_text(DialogView* view, const std::string& source_path, size_t file_count) {
  std::string text = view->path_text(source_path);
  if (file_count > 1) {
    char count[32];
    std::snprintf(count, sizeof count, " (%dx)", static_cast<int>(file_count));
    text += count;
  }
  // The kinds whose file names tell less than VOB files and GIF containers say what they are.
  Result<SourceKind> kind = detect_source_kind(source_path);
  if (kind.ok() && (*kind == SourceKind::kVobSub || *kind == SourceKind::kMatroska)) {
    text += std::string(" (") + source_kind_name(*kind) + ")";
  }
  view->set_text(kSourceText, text);
}

void enable_color_controls(DialogView* view, bool enabled) {
  for (int id = kFirstColorRadio; id <= kLastColorButton; ++id) view->enable(id, enabled);
  view->enable(kColorGroup, enabled);
}

bool ConfigDialog::initialise() {
  FilterInstance& fi = *context_.instance;
  DialogView* view = context_.view;
  DialogSession& session = *context_.session;
  // The controls are set from the instance: their notifications change nothing.
  session.filling = true;
  int32_t w = 0;
  int32_t h = 0;
  if (fi.source != nullptr) {
    view->enable(kSaveGifButton, true);
    view->enable(kOkButton, true);
    view->enable(kCreateIndexButton, fi.source->can_index());
    view->check(kCustomColorsCheck, fi.use_custom_colors);
    enable_color_controls(view, fi.use_custom_colors);
    const int transparent = fi.transparent_color >= 0 && fi.transparent_color < kColorCount ? fi.transparent_color : 0;
    view->check_radio(kFirstColorRadio, kLastColorRadio, kFirstColorRadio + transparent);
    show_source_text(view, *fi.source_path, fi.source->files().size());
    fill_language_list(*fi.source, view);
    w = fi.source->video_width;
    h = fi.source->video_height;
  } else {
    view->enable(kSaveGifButton, false);
    view->enable(kOkButton, false);
    view->enable(kCreateIndexButton, false);
    view->check(kCustomColorsCheck, false);
    enable_color_controls(view, false);
    view->check_radio(kFirstColorRadio, kLastColorRadio, kFirstColorRadio);
  }
  session.at_open = drawing_settings_of(fi);
  session.cancel_substream = fi.source != nullptr ? fi.source->selected_substream() : 0;
  view->check(kForcedOnlyCheck, fi.forced_only);
  view->check(kBlendCheck, fi.blend_by_contrast);
  set_position_controls(view, w, h, fi.offset_x, fi.offset_y);
  show_shift(view, fi.source);
  view->set_range32(kTimeUpDown, -kTimeOffsetLimit, kTimeOffsetLimit);
  view->set_position32(kTimeUpDown, fi.time_offset_ms);
  session.filling = false;
  // The host enables the button when it has a video; without a preview it stays disabled.
  session.preview.init_button(view->control_window(kShowPreviewButton));
  return true;
}

void ConfigDialog::paint(Painter* painter) {
  DialogView* view = context_.view;
  DialogServices* services = context_.services;
  const Rect pane = view->control_rect(kPreviewPane);
  const int width = pane.right - pane.left;
  const int height = pane.bottom - pane.top;
  const int cell_width = width / kPreviewCells;
  const int cell_height = height / kPreviewCells;
  const int px = view->position16(kXUpDown);
  const int py = view->position16(kYUpDown);

  const SubpictureSource* source = context_.instance->source;
  // Without a video size the canvas has no place; only the frame is drawn then.
  if (source != nullptr && source->video_width > 0 && source->video_height > 0) {
    const double x = static_cast<double>(width) * px / (kPreviewCells * static_cast<double>(source->video_width));
    const double y = static_cast<double>(height) * py / (kPreviewCells * static_cast<double>(source->video_height));
    Rect canvas;
    canvas.left = pane.left + static_cast<int>(x);
    canvas.top = pane.top + static_cast<int>(y);
    canvas.right = canvas.left + cell_width;
    canvas.bottom = canvas.top + cell_height;
    if (BrushHandle red = services->create_brush(kPreviewCanvasColor)) {
      painter->fill_rect(canvas, red);
      services->delete_brush(red);
    }
  }
  Rect frame;
  frame.left = pane.left + cell_width;
  frame.top = pane.top + cell_height;
  frame.right = pane.left + 2 * cell_width;
  frame.bottom = pane.top + 2 * cell_height;
  if (BrushHandle black = services->create_brush(kPreviewFrameColor)) {
    painter->frame_rect(frame, black);
    services->delete_brush(black);
  }
}

bool ConfigDialog::command(int id, Notification notification) {
  if (id == kXEdit || id == kYEdit || id == kTimeEdit) {
    if (notification != Notification::kTextChanged) return false;
    if (id != kTimeEdit) {
      context_.view->invalidate_area(kPreviewPane);
      show_shift(context_.view, context_.instance->source);
    }
    edited(id);
    return true;
  }
  if (id == kLanguageList || id == kTitleList) {
    if (notification != Notification::kSelectionChanged) return false;
    edited(id);
    return true;
  }
  if (notification != Notification::kClicked) return false;
  switch (id) {
    case kOkButton:
      apply_and_end();
      return true;
    case kCancelButton:
      cancel();
      return true;
    case kCreateIndexButton:
      on_create_index_command(context_);
      return true;
    case kSelectButton:
      select_source(context_);
      return true;
    case kSaveGifButton:
      on_save_gif_command(context_);
      return true;
    case kCustomColorsCheck:
      toggle_custom_colors();
      return true;
    case kForcedOnlyCheck:
    case kBlendCheck:
      edited(id);
      return true;
    case kShowPreviewButton:
      context_.session->preview.toggle(context_.view->window());
      return true;
    default:
      break;
  }
  if (id >= kFirstColorRadio && id <= kLastColorRadio) {
    edited(id);
    return true;
  }
  if (id >= kFirstColorButton && id <= kLastColorButton) {
    choose_button_color(id - kFirstColorButton);
    return true;
  }
  return false;
}

BrushHandle ConfigDialog::button_brush(int id) {
  if (id < kFirstColorButton || id > kLastColorButton) return nullptr;
  if (!context_.view->is_enabled(kColorGroup)) return nullptr;
  return context_.instance->color_brushes[static_cast<size_t>(id - kFirstColorButton)];
}

bool ConfigDialog::close_allowed() { return !job_active() && context_.view->is_enabled(kCancelButton); }

void ConfigDialog::job_ended() { on_job_ended(context_); }

void ConfigDialog::window_destroyed() { close_preview(); }

void ConfigDialog::close_preview() {
  DialogSession& session = *context_.session;
  if (session.ending) return;
  session.ending = true;
  session.preview.close();
}

void ConfigDialog::store_colors() {
  FilterInstance& fi = *context_.instance;
  DialogView* view = context_.view;
  fi.transparent_color = 0;
  for (int i = 0; i < kColorCount; ++i) {
    if (view->is_checked(kFirstColorRadio + i)) {
      fi.transparent_color = i;
      break;
    }
  }
  store_button_colors(fi, context_.services);
}

void ConfigDialog::edited(int id) {
  if (context_.session->filling) return;
  FilterInstance& fi = *context_.instance;
  DialogView* view = context_.view;
  SubpictureSource* source = fi.source;
  switch (id) {
    case kXEdit:
      // Offsets count from the video's size; without a source there is nothing to offset.
      if (source == nullptr) return;
      fi.offset_x = low32(static_cast<int64_t>(view->position16(kXUpDown)) - source->video_width);
      break;
    case kYEdit:
      if (source == nullptr) return;
      fi.offset_y = low32(static_cast<int64_t>(view->position16(kYUpDown)) - source->video_height);
      break;
    case kTimeEdit: {
      // A text on its way to a number ("", "-") changes nothing yet.
      const std::optional<int32_t> offset = parse_time_offset(view->text(kTimeEdit));
      if (!offset) return;
      fi.time_offset_ms = *offset;
      break;
    }
    case kLanguageList:
      if (source == nullptr) return;
      source->select_substream(list_substream(*source, view));
      break;
    case kTitleList:
      if (source == nullptr) return;
      play_listed_title(fi, view);
      // A title plays its own cells: its languages hold other counts.
      fill_language_items(*fi.source, view);
      break;
    case kForcedOnlyCheck:
      fi.forced_only = view->is_checked(kForcedOnlyCheck);
      break;
    case kBlendCheck:
      fi.blend_by_contrast = view->is_checked(kBlendCheck);
      break;
    default:  // the transparent colour's radio buttons, the colour buttons, the switch
      store_colors();
      break;
  }
  if (!context_.session->ending) context_.session->preview.redo_frame();
}

void ConfigDialog::apply_and_end() {
  FilterInstance& fi = *context_.instance;
  DialogView* view = context_.view;
  // The default button answers the Enter key even while it is disabled, and a posted command
  // comes whatever the button shows: without a source, or while a worker lives, there is
  // nothing to apply and the dialog must not end.
  if (fi.source == nullptr || job_active() || !view->is_enabled(kOkButton)) return;
  // The offset is what the edit shows, read by the rule the edit's typing follows.
  const std::optional<int32_t> time_offset = parse_time_offset(view->text(kTimeEdit));
  if (!time_offset) {
    context_.services->show_message(MessageKind::kError, kTimeOffsetRefused);
    view->focus(kTimeEdit);
    return;
  }
  SubpictureSource& source = *fi.source;
  source.select_substream(list_substream(source, view));
  store_colors();
  fi.forced_only = view->is_checked(kForcedOnlyCheck);
  fi.blend_by_contrast = view->is_checked(kBlendCheck);
  fi.offset_x = low32(static_cast<int64_t>(view->position16(kXUpDown)) - source.video_width);
  fi.offset_y = low32(static_cast<int64_t>(view->position16(kYUpDown)) - source.video_height);
  fi.time_offset_ms = *time_offset;
  close_preview();
  view->end_dialog(0);
}

void ConfigDialog::cancel() {
  // Escape and the close box arrive here too; while a job runs the dialog must stay open.
  if (!close_allowed()) return;
  FilterInstance& fi = *context_.instance;
  DialogSession& session = *context_.session;
  // What the user tried out goes back; the source, the brushes, the switch and what the jobs
  // did stay.
  DrawingSettings restored = session.at_open;
  restored.use_custom_colors = fi.use_custom_colors;
  store_drawing_settings(fi, restored);
  if (fi.source != nullptr) fi.source->select_substream(session.cancel_substream);
  // The custom-colour switch outlives Cancel. Switched on in this showing, it would otherwise
  // draw with colours never shown (black for a fresh instance): it takes the colours its
  // buttons show and the transparent colour checked with it.
  if (fi.use_custom_colors && !session.at_open.use_custom_colors) store_colors();
  close_preview();
  context_.view->end_dialog(1);
}

void ConfigDialog::toggle_custom_colors() {
  FilterInstance& fi = *context_.instance;
  DialogView* view = context_.view;
  fi.use_custom_colors = !fi.use_custom_colors;
  for (int id = kFirstColorRadio; id <= kLastColorButton; ++id) view->enable(id, fi.use_custom_colors);
  for (int id = kFirstColorButton; id <= kLastColorButton; ++id) view->repaint_control(id);
  view->enable(kColorGroup, fi.use_custom_colors);
  edited(kCustomColorsCheck);
}

void ConfigDialog::choose_button_color(int index) {
  if (!context_.view->is_enabled(kColorGroup)) return;
  DialogServices* services = context_.services;
  BrushHandle& brush = context_.instance->color_brushes[static_cast<size_t>(index)];
  const ColorValue initial = brush != nullptr ? services->brush_color(brush) : 0;
  ColorValue chosen = 0;
  if (!services->choose_color(initial, &chosen)) return;
  if (brush != nullptr) services->delete_brush(brush);
  brush = services->create_brush(chosen);
  context_.view->repaint_control(kFirstColorButton + index);
  edited(kFirstColorButton + index);
}

}  // namespace norvix::ui
