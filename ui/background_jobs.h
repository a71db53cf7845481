#pragma once
// The two long operations of the dialog, indexing and the export (a GIF container, a VobSub
// pair or a Matroska file, by the type of the chosen file), on a worker thread, with the
// progress in the dialog's caption and a stop button. One job at a time per module.
//
// The dialog's thread does everything around the worker: before it starts one it copies the
// instance's source for the job and disables what could end the dialog or change the source;
// the worker runs the operation on that copy only and then posts its end to the dialog; the
// dialog's thread then hands the result to the instance and gives the buttons back. So the
// instance and its source are only ever touched on the dialog's thread, and a host may copy
// the instance at any moment of a job.

#include <atomic>
#include <optional>
#include <string>

#include "host/filter_instance.h"
#include "ui/config_dialog.h"
#include "ui/dialog_view.h"

namespace norvix::ui {

enum class JobKind { kIndex, kExport };

// What one worker works on and what it leaves for the dialog.
struct Job {
  JobKind kind = JobKind::kIndex;
  SubpictureSource* source = nullptr;  // owned: the job's copy of the instance's source, or null
  std::string target;                  // the index file, or the export's file (by its extension)
  std::string ifo_path;                // what the index's languages come from
  bool all_languages = false;
  bool forced_only = false;    // the export keeps only the forced units
  DialogView* view = nullptr;  // where the end is posted
  // Whether OK and the export could be used when the job started: a stopped or failed index
  // leaves the index loaded before, and them, as they were.
  bool ok_before = false;
  bool export_before = false;
  // Written by the worker before it posts its end.
  bool result = false;
  // What the user is told at the end, if anything: why the job failed or what it did not do.
  std::optional<std::string> failure;
  std::optional<std::string> warning;
  bool stopped = false;  // the operation ended because a stop was asked for
  size_t exported = 0;   // the units an export wrote
};

// Set when a job starts; cleared by a stop request and when the job has ended.
extern std::atomic<bool> job_running;
// The dialog that started the job; report_progress writes into it.
extern std::atomic<DialogView*> job_window;
// Set by the dialog's thread when it starts a worker, cleared by it when it has handled the
// worker's end (a stopping worker still counts).
extern std::atomic<bool> worker_alive;

// True while a job runs or a stopped one has not yet ended.
inline bool job_active() { return job_running.load() || worker_alive.load(); }

// The progress callback of every source the dialog makes: shows the progress in the caption, on
// the job's bar and as the rate and time left beside it, and answers whether to go on.
bool report_progress(const char* text, float fraction, bool finished);

// Handlers of "Create index..." / "Stop" and "Save to gif..." / "Stop".
void on_create_index_command(const DialogContext& context);
void on_save_gif_command(const DialogContext& context);
// The worker's end, on the dialog's thread.
void on_job_ended(const DialogContext& context);

// The dialog window is going away: the job state must not point at it any more, and a
// running job is asked to stop.
void forget_job_window(DialogView* view);

}  // namespace norvix::ui
