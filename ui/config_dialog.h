#pragma once
// The configuration dialog's behaviour: what it does on initialisation, painting, commands
// and the buttons' colour request. It keeps no state of its own: everything lives in the
// FilterInstance, its source, the module-wide job state and the small DialogSession that the
// platform binding keeps with the window, so the binding may make one of these for every
// message.

#include "host/filter_instance.h"
#include "ui/dialog_services.h"
#include "ui/dialog_view.h"

namespace norvix::ui {

// What the dialog remembers from its opening until it ends.
struct DialogSession {
  bool custom_colors_at_open = false;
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

 private:
  void apply_and_end();
  void cancel();
  // The colours the buttons show and the checked transparent colour, into the instance.
  void store_colors();
  void toggle_custom_colors();
  void choose_button_color(int index);

  DialogContext context_;
};

// The substream of `source` that the language list's selection stands for (no selection gives
// the last substream).
int list_stream(const SubpictureSource& source, DialogView* view);

// Rebuilds the language list; item n is language n (the substream the title's map gives it).
void fill_language_list(const SubpictureSource& source, DialogView* view);

// The X and Y up-down controls for a video of w x h and the stored offsets.
void set_position_controls(DialogView* view, int32_t video_width, int32_t video_height, int32_t offset_x,
                           int32_t offset_y);
// The source edit box: the path, the file count when there is more than one file, and the
// kind of a VobSub pair or a Matroska file.
void show_source_text(DialogView* view, const std::string& source_path, size_t file_count);
// Enables the colour controls (radio buttons, colour buttons, group box) or disables them.
void enable_color_controls(DialogView* view, bool enabled);

}  // namespace norvix::ui
