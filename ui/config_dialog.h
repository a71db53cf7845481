#pragma once
// The configuration dialog's behaviour: what it does on initialisation, painting, commands
// and the buttons' colour request. It keeps no state of its own: everything lives in the
// FilterInstance, its source, the module-wide job state and the small DialogSession that the
// platform binding keeps with the window, so the binding may make one of these for every
// message.
//
// Every setting the picture shows goes into the instance the moment it changes, and the host's
// preview window is told to draw again: the preview runs this instance's own callbacks, so
// what it shows is what OK would keep. Cancel puts those settings back as they were.

#include <array>
#include <cstdint>

#include "host/filter_instance.h"
#include "host/host_preview.h"
#include "ui/dialog_services.h"
#include "ui/dialog_view.h"

namespace norvix::ui {

// What the dialog remembers from its opening until it ends.
struct DialogSession {
  // The settings as they were: Cancel puts back what the user tried out since (all but the
  // custom-colour switch, which outlives Cancel).
  DrawingSettings at_open;
  // The substream Cancel selects again: the one at opening, or the one a new source started
  // with or an export wrote (those outlive Cancel).
  int cancel_substream = 0;
  // The host's preview window; null when the host offers none.
  HostPreview preview;
  // Set while the dialog itself fills the controls: their change notifications are not edits.
  bool filling = false;
  // Set once the preview has been closed, or the window is going away: nothing more is shown.
  bool ending = false;
};

// The things every handler works on.
struct DialogContext {
  FilterInstance* instance;
  DialogView* view;
  DialogServices* services;
  DialogSession* session;
};

class ConfigDialog {
 public:
  ConfigDialog(FilterInstance* instance, DialogView* view, DialogServices* services, DialogSession* session)
      : context_{instance, view, services, session} {}

  // Fills the controls from the instance. True: the platform sets the focus.
  bool initialise();
  void paint(Painter* painter);
  // True when the command was handled here.
  bool command(int id, Notification notification);
  // The brush for a button's face; null to let the platform paint as usual.
  BrushHandle button_brush(int id);
  // Whether the dialog may close by its close box or the Escape key: never while a worker lives.
  bool close_allowed();
  // The background job's worker has ended (its posted message arrived).
  void job_ended();
  // The window is being destroyed, however that came about: the preview closes with it.
  void window_destroyed();

 private:
  void apply_and_end();
  void cancel();
  // The colours the buttons show and the checked transparent colour, into the instance.
  void store_colors();
  void toggle_custom_colors();
  void choose_button_color(int index);
  // An edit of a setting the picture shows: into the instance, and the preview draws again.
  void edited(int id);
  // Once, before the dialog ends: the host's window must not go on running this instance.
  void close_preview();

  DialogContext context_;
};

// The substream of `source` that the language list's selection stands for (no selection gives
// the last substream).
int list_substream(const SubpictureSource& source, DialogView* view);

// Rebuilds the language list; item n is language n (the substream the title's map gives it).
void fill_language_list(const SubpictureSource& source, DialogView* view);
// The title list beside it (filled with it): offered when the title set has more than one
// program chain whose cells hold units.
void fill_title_list(const SubpictureSource& source, DialogView* view);

// The X and Y up-down controls for a video of w x h and the stored offsets.
void set_position_controls(DialogView* view, int32_t video_width, int32_t video_height, int32_t offset_x,
                           int32_t offset_y);
// "shift −10, +0": the shift in pixels that X and Y stand for, with a minus sign (U+2212).
std::string shift_text(int32_t dx, int32_t dy);
// The line beside X and Y for the positions the controls show; empty without a source.
void show_shift(DialogView* view, const SubpictureSource* source);
// The source edit box: the path, the file count when there is more than one file, and the
// kind of a VobSub pair or a Matroska file.
void show_source_text(DialogView* view, const std::string& source_path, size_t file_count);
// Enables the colour controls (radio buttons, colour buttons, group box) or disables them.
void enable_color_controls(DialogView* view, bool enabled);
// The colours the four buttons show, as custom colours (0x00RRGGBB; black for a button
// without a brush).
void store_button_colors(FilterInstance& fi, DialogServices* services);

}  // namespace norvix::ui
