#include "ui/background_jobs.h"

#include <cstdio>
#include <memory>
#include <new>

#include "host/callback_barrier.h"
#include "mux/export_outcome.h"
#include "mux/subtitle_export.h"
#include "source/dvd/dvd_title_source.h"
#include "ui/dialog_ids.h"
#include "ui/job_progress.h"

namespace norvix::ui {

std::atomic<bool> job_running{false};
std::atomic<DialogView*> job_window{nullptr};
std::atomic<bool> worker_alive{false};

namespace {
constexpr const char* kProgressFormat = "%s %.2f%% ready";
// The export's format follows the type of the chosen file; a name typed without an extension
// gets the chosen type's first one from the dialog.
constexpr const char* kExportFilter =
    "Gif (*.gif)|*.gif|VobSub (*.idx, *.sub)|*.idx;*.sub|Matroska (*.mks, *.mkv)|*.mks;*.mkv||";
constexpr uint32_t kGifDialogOptions = kFileDialogResizable | kFileDialogExplorer | kFileDialogEnableTemplate |
                                       kFileDialogEnableHook | kFileDialogHideReadOnly;
static_assert(kGifDialogOptions == 0x880064, "the save dialog's option value");

// The job whose worker has been started and whose end the dialog has not handled yet. The
// dialog's thread sets and clears it; a worker whose dialog is gone clears it itself.
std::atomic<Job*> g_current_job{nullptr};
// Its kind, for the stop buttons: readable while the job itself may be freed.
std::atomic<JobKind> g_current_kind{JobKind::kIndex};

// How the running job's bar and rate line are kept: set by the dialog's thread before it starts
// a worker, then used by that worker's reports alone.
struct ProgressMeter {
  JobMeasure measure;
  JobClock clock = nullptr;
  double started = 0;
  int shown_steps = -1;
  double rate_shown_at = 0;
  bool rate_shown = false;
};
ProgressMeter g_meter;
// The rate line changes at most this often: every report is a message to the dialog's thread.
constexpr double kRateRefreshSeconds = 0.5;
constexpr double kBytesPerMegabyte = 1e6;

int job_button(JobKind kind) { return kind == JobKind::kIndex ? kCreateIndexButton : kSaveGifButton; }
int other_job_button(JobKind kind) { return kind == JobKind::kIndex ? kSaveGifButton : kCreateIndexButton; }

// The sentence the command line prints for a failed job: the error, naming `file` when it
// names no file of its own.
std::string failure_text(Error error, const std::string& file) {
  if (error.file.empty()) error.file = file;
  return error.message();
}

// Nothing thrown on the worker leaves its thread: the job fails with what is known of it.
constexpr const char* kOutOfMemoryText = "out of memory";
Status out_of_memory() { return make_error(kOutOfMemoryText); }

// The dialog went away under the worker (its window destroyed from outside): nobody will
// handle the end, so the worker tidies up and frees the module's job state itself.
void abandon_job(Job* job) {
  delete job->source;
  g_current_job = nullptr;
  job_running = false;
  delete job;
  worker_alive = false;
}

// The worker procedures: the operation on the job's own source, then what the user is told;
// true when it completed. What they throw is the worker entry's to catch.
bool index_job(Job* job) {
  // Only a VOB title is indexed; the dialog offers it for nothing else.
  auto* source = dynamic_cast<DvdTitleSource*>(job->source);
  if (source == nullptr) return job->result = false;
  // A damaged IFO would make an index of wrong or no languages: nothing is indexed then.
  Status indexed = job->ifo_path.empty() ? success() : source->read_ifo(job->ifo_path);
  if (indexed.ok()) indexed = source->create_index(job->target);
  job->result = indexed.ok();
  if (!indexed.ok()) {
    job->stopped = !job_running;
    job->failure = failure_text(indexed.error(), job->target);
  }
  return job->result;
}

bool export_job(Job* job) {
  SubpictureSource* source = job->source;
  if (source == nullptr) return job->result = false;
  const mux::ExportFormat format = mux::format_of_name(job->target).value_or(mux::ExportFormat::kGif);
  const mux::ExportRequest request{job->target, format, job->all_languages, job->forced_only};
  Result<mux::ExportReport> written = mux::export_subtitles(*source, request);
  job->result = written.ok();
  if (!written.ok()) {
    job->stopped = !job_running;
    job->failure = failure_text(written.error(), job->target);
    return job->result;
  }
  const mux::ExportReport& report = *written;
  job->exported = report.committed ? report.exported : 0;
  const std::string source_path = source->files().empty() ? job->target : source->files().front().path;
  if (report.stopped) {
    job->stopped = true;
    job->warning = mux::stopped_text(report.targets);
  } else if (!report.committed) {
    job->failure = mux::not_written_text(report, mux::units_to_export(*source, job->all_languages), source_path,
                                         job->all_languages, source->selected_substream());
  } else if (!report.left_out.empty()) {
    // The units left out one by one, as the command line lists them, then the sum.
    std::string text;
    for (const mux::LeftOutUnit& unit : report.left_out) text += mux::left_out_unit_text(unit, source_path) + "\n";
    job->warning = text + mux::left_out_text(report, mux::units_to_export(*source, job->all_languages));
  }
  return job->result;
}

// A job whose work or whose message threw: it failed for want of memory, named by its file when
// there is memory for that, else by the bare reason (short enough to need no allocation).
void fail_for_memory(Job* job) noexcept {
  job->result = false;
  job->stopped = !job_running;
  job->warning.reset();
  job->failure.reset();
  call_guarded([&] { job->failure = failure_text(out_of_memory().error(), job->target); });
  if (!job->failure) call_guarded([&] { job->failure = kOutOfMemoryText; });
}

// The worker's entry, behind the barrier: the operation and the messages built after it may
// throw (memory runs out for a sentence as well as for the work), and the dialog hears of the
// job's end whatever happened.
void run_job(void* raw) noexcept {
  Job* job = static_cast<Job*>(raw);
  const bool finished = call_guarded(false, [&] {
    if (job->kind == JobKind::kIndex) {
      index_job(job);
    } else {
      export_job(job);
    }
    return true;
  });
  if (!finished) fail_for_memory(job);
  // The last thing the worker does with anything of the dialog's: from here on the job and
  // the instance belong to the dialog's thread again.
  if (!job->view->post_job_ended()) abandon_job(job);
}

// The controls that a running job takes away, with the states they had.
struct ButtonStates {
  static constexpr int kCount = 4;
  int ids[kCount];
  bool enabled[kCount];
};

ButtonStates take_buttons(DialogView* view, JobKind kind) {
  ButtonStates states{{kCancelButton, kOkButton, other_job_button(kind), kSelectButton}, {}};
  for (int i = 0; i < ButtonStates::kCount; ++i) {
    states.enabled[i] = view->is_enabled(states.ids[i]);
    view->enable(states.ids[i], false);
  }
  view->set_text(job_button(kind), kStopText);
  return states;
}

void give_back_buttons(DialogView* view, JobKind kind, const ButtonStates& states) {
  for (int i = 0; i < ButtonStates::kCount; ++i) view->enable(states.ids[i], states.enabled[i]);
  view->set_text(job_button(kind), kind == JobKind::kIndex ? kCreateIndexText : kSaveGifText);
}

// Everything that could end the dialog or change the source is disabled before the worker
// exists; the job's own button becomes its stop button.
void start_job(const DialogContext& context, JobKind kind) {
  FilterInstance& fi = *context.instance;
  std::unique_ptr<Job> job(new (std::nothrow) Job);
  if (job == nullptr) return;
  job->kind = kind;
  job->view = context.view;
  job->target = kind == JobKind::kIndex ? *fi.index_path : *fi.gif_path;
  job->ifo_path = *fi.ifo_path;
  job->all_languages = fi.export_all_languages;
  job->forced_only = fi.forced_only;
  job->ok_before = context.view->is_enabled(kOkButton);
  job->export_before = context.view->is_enabled(kSaveGifButton);
  std::unique_ptr<SubpictureSource> copy;
  if (fi.source != nullptr) {
    copy.reset(fi.source->clone());
    if (copy == nullptr) return;  // no memory for the job's source: no job
  }
  job->source = copy.get();

  const ButtonStates states = take_buttons(context.view, kind);
  // Bytes read for an index, subtitles written for an export, as the command line counts them.
  g_meter = ProgressMeter{};
  if (kind == JobKind::kIndex) {
    for (const FileEntry& file : fi.source != nullptr ? fi.source->files() : std::vector<FileEntry>{}) {
      g_meter.measure.total += static_cast<double>(file.size);
    }
    g_meter.measure.scale = kBytesPerMegabyte;
    g_meter.measure.unit = "MB/s";
  } else {
    g_meter.measure.total =
        fi.source != nullptr ? static_cast<double>(mux::units_to_export(*fi.source, job->all_languages)) : 0;
    g_meter.measure.unit = "subtitles/s";
  }
  g_meter.clock = context.services->clock();
  g_meter.started = g_meter.clock();
  context.view->set_progress(kJobProgress, 0);
  context.view->set_text(kJobStatus, "");
  g_current_kind = kind;
  g_current_job = job.get();
  job_window = context.view;
  job_running = true;
  worker_alive = true;
  if (context.services->start_worker(run_job, job.get())) {
    // The worker owns both now.
    static_cast<void>(job.release());
    static_cast<void>(copy.release());
    return;
  }
  g_current_job = nullptr;
  job_running = false;
  worker_alive = false;
  give_back_buttons(context.view, kind, states);
}

// True when the command was the running job's stop button or came while a worker lives; the
// other job's button and a stopping job's button do nothing then.
bool handled_as_stop(const DialogContext& context, JobKind kind) {
  if (!worker_alive) return false;
  if (job_running && g_current_kind == kind) {
    job_running = false;
    context.view->set_caption(kStoppingCaption);
  }
  return true;
}
// The bar and the rate line, for the worker's report: the bar when it moves a step, the rate at
// its first report, then every kRateRefreshSeconds and at the end.
void show_meter(DialogView* view, float fraction, bool finished) {
  ProgressMeter& meter = g_meter;
  if (meter.clock == nullptr) return;  // no job of ours: a source reporting on its own
  const int steps = progress_steps(fraction);
  if (steps != meter.shown_steps) {
    meter.shown_steps = steps;
    view->set_progress(kJobProgress, steps);
  }
  const double now = meter.clock();
  if (meter.rate_shown && !finished && now - meter.rate_shown_at < kRateRefreshSeconds) return;
  meter.rate_shown = true;
  meter.rate_shown_at = now;
  view->set_text(kJobStatus, rate_text(meter.measure, fraction, now - meter.started));
}
}  // namespace

bool report_progress(const char* text, float fraction, bool finished) {
  const bool go_on = job_running;
  if (DialogView* view = job_window) {
    if (worker_alive) show_meter(view, fraction, finished);
    char caption[160];
    std::snprintf(caption, sizeof caption, kProgressFormat, text != nullptr ? text : "",
                  static_cast<double>(fraction) * 100.0);
    view->set_caption(caption);
    if (!go_on || finished) view->set_caption(kDialogCaption);
  }
  return go_on;
}

void on_create_index_command(const DialogContext& context) {
  if (handled_as_stop(context, JobKind::kIndex)) return;
  start_job(context, JobKind::kIndex);
}

void on_save_gif_command(const DialogContext& context) {
  if (handled_as_stop(context, JobKind::kExport)) return;
  FileDialogRequest request;
  request.save = true;
  request.default_extension = "gif";
  request.filter = kExportFilter;
  request.options = kGifDialogOptions;
  request.option_template = FileDialogTemplate::kSaveOptions;
  FileDialogResult chosen;
  if (!context.services->run_file_dialog(request, &chosen)) return;

  FilterInstance& fi = *context.instance;
  if (fi.source != nullptr) {
    // The exported language stays selected, whatever Cancel does later.
    fi.source->select_substream(list_substream(*fi.source, context.view));
    context.session->cancel_substream = fi.source->selected_substream();
  }
  // The full path: the folder the dialog leaves current is not always the chosen file's (a
  // typed path does not change it), and the bare name would write the file elsewhere.
  *fi.gif_path = chosen.paths.front();
  fi.export_all_languages = (chosen.custom_data & kOptionSelectedLanguageOnly) == 0;
  start_job(context, JobKind::kExport);
}

namespace {
bool has_entries(const SubpictureSource& source) {
  for (const std::vector<SubpictureEntry>& table : source.entries) {
    if (!table.empty()) return true;
  }
  return false;
}

// The line that says how the job ended; `source`: the instance's source afterwards, `shown_target`
// the job's file as the line shows it.
std::string end_line(const Job& job, const SubpictureSource* source, const std::string& shown_target) {
  if (job.kind == JobKind::kIndex) {
    if (job.result && source != nullptr) return indexed_text(*source);
    if (job.stopped) {
      return source != nullptr && has_entries(*source) ? "indexing stopped; the index loaded before stays"
                                                       : "indexing stopped; no index written";
    }
    return "indexing failed";
  }
  if (job.stopped) return "export stopped; " + shown_target + " is as it was";
  if (job.result && job.exported > 0) return exported_text(job.exported, shown_target);
  return "export failed; nothing written";
}
}  // namespace

void on_job_ended(const DialogContext& context) {
  std::unique_ptr<Job> job(g_current_job.exchange(nullptr));
  if (job == nullptr) return;  // no worker of ours is running
  std::unique_ptr<SubpictureSource> job_source(job->source);
  FilterInstance& fi = *context.instance;
  DialogView* view = context.view;
  g_meter.clock = nullptr;
  if (job->kind == JobKind::kIndex) {
    // The index built is the instance's now. A stopped or failed run leaves the source as it
    // was, with the index loaded before (its file is untouched), and OK and the export as usable
    // as they were.
    if (job->result && job_source != nullptr) fi.replace_source(job_source.release());
    if (fi.source != nullptr) fill_language_list(*fi.source, view);
    const bool index_kept = !job->result && fi.source != nullptr && has_entries(*fi.source);
    view->enable(kOkButton, fi.source != nullptr && (job->result || (index_kept && job->ok_before)));
    view->enable(kSaveGifButton, fi.source != nullptr && (job->result || (index_kept && job->export_before)));
    view->set_text(kCreateIndexButton, kCreateIndexText);
  } else {
    // The export changed nothing the instance keeps; its copy goes.
    view->enable(kOkButton, fi.source != nullptr);
    view->enable(kCreateIndexButton, fi.source != nullptr && fi.source->can_index());
    view->enable(kSaveGifButton, job->result);
    view->set_text(kSaveGifButton, kSaveGifText);
  }
  view->set_progress(kJobProgress, job->result && !job->stopped ? kProgressSteps : 0);
  view->set_text(kJobStatus, end_line(*job, fi.source, short_path(view->path_text(job->target))));
  view->enable(kCancelButton, true);
  view->enable(kSelectButton, true);
  // Only now may a new job start or the dialog end.
  job_running = false;
  worker_alive = false;
  // A job that failed part way never made its last report, which gives the caption back.
  if (!job->stopped && (job->failure || job->warning)) view->set_caption(kDialogCaption);
  // A window going away shows nothing more.
  if (context.session->ending) return;
  // A new index is a new source for the preview.
  if (job->kind == JobKind::kIndex && job->result) context.session->preview.redo_system();
  // Last: the message box holds this thread until the user has read it. A stop the user asked
  // for is said by the end line alone.
  if (job->stopped) return;
  if (job->failure) {
    context.services->show_message(MessageKind::kError, *job->failure);
  } else if (job->warning) {
    context.services->show_message(MessageKind::kWarning, *job->warning);
  }
}

void forget_job_window(DialogView* view) {
  DialogView* expected = view;
  if (job_window.compare_exchange_strong(expected, nullptr)) job_running = false;
}

}  // namespace norvix::ui
