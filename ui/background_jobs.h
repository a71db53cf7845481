#pragma once
// The two long operations of the dialog, indexing and the GIF export, on a worker thread,
// with the progress in the dialog's caption and a stop button. One job at a time per module.

#include <atomic>

#include "host/filter_instance.h"
#include "ui/config_dialog.h"
#include "ui/dialog_view.h"

namespace norvix::ui {

// Set when a job starts; cleared by a stop request and by the worker when it ends.
extern std::atomic<bool> job_running;
// The dialog that started the job; the worker and report_progress write into it.
extern std::atomic<DialogView*> job_window;
// Set from a job's start until its worker has returned (a stopping worker still runs).
extern std::atomic<bool> worker_alive;

// True while a job runs or a stopped one has not yet ended.
inline bool job_active() { return job_running.load() || worker_alive.load(); }

// The progress callback of every source the dialog makes: shows the progress in the caption
// and answers whether to go on.
bool report_progress(const char* text, float fraction, bool finished);

// The worker procedures.
bool index_job(FilterInstance* instance);
bool export_job(FilterInstance* instance);

// Handlers of "Create index..." / "Stop" and "Save to gif..." / "Stop".
void on_create_index_command(const DialogContext& context);
void on_save_gif_command(const DialogContext& context);

// The dialog window is going away: the job state must not point at it any more.
void forget_job_window(DialogView* view);

}  // namespace norvix::ui
