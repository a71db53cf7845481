#include "ui/background_jobs.h"

#include <cstdio>

#include "ui/dialog_ids.h"
#include "ui/source_paths.h"

namespace norvix::ui {

std::atomic<bool> job_running{false};
std::atomic<DialogView*> job_window{nullptr};
std::atomic<bool> worker_alive{false};

namespace {
constexpr const char* kProgressFormat = "%s %.2f%% ready";
constexpr const char* kGifFilter = "Gif (*.gif)|*.gif||";
constexpr uint32_t kGifDialogOptions = kFileDialogResizable | kFileDialogExplorer | kFileDialogEnableTemplate |
                                       kFileDialogEnableHook | kFileDialogHideReadOnly;
static_assert(kGifDialogOptions == 0x880064, "the save dialog's option value");

void request_stop(DialogView* view) {
  job_running = false;
  view->set_caption(kStoppingCaption);
}

void start_job(const DialogContext& context, platform::WorkerProc worker) {
  job_window = context.view;
  job_running = true;
  worker_alive = true;
  if (!context.services->start_worker(worker, context.instance)) {
    job_running = false;
    worker_alive = false;
  }
}

void run_index_job(void* instance) {
  index_job(static_cast<FilterInstance*>(instance));
  worker_alive = false;
}

void run_export_job(void* instance) {
  export_job(static_cast<FilterInstance*>(instance));
  worker_alive = false;
}
}  // namespace

bool report_progress(const char* text, float fraction, bool finished) {
  const bool go_on = job_running;
  if (DialogView* view = job_window) {
    char caption[160];
    std::snprintf(caption, sizeof caption, kProgressFormat, text != nullptr ? text : "",
                  static_cast<double>(fraction) * 100.0);
    view->set_caption(caption);
    if (!go_on || finished) view->set_caption(kDialogCaption);
  }
  return go_on;
}

namespace {
// A worker thread is where a failure to allocate would leave the module: it fails the job
// instead, which then shows as a disabled button like every other failure.
template <typename Operation>
bool without_exceptions(Operation operation) {
  try {
    return operation();
  } catch (...) {
    return false;
  }
}

// The job's button becomes its stop button; everything that could change the source or end
// the dialog under the worker is disabled until the job ends.
void show_job_running(DialogView* view, int job_button, int other_job_button) {
  view->set_text(job_button, kStopText);
  for (int id : {kCancelButton, kOkButton, other_job_button, kSelectButton}) view->enable(id, false);
}
}  // namespace

bool index_job(FilterInstance* instance) {
  DialogView* view = job_window;
  bool result = false;
  show_job_running(view, kCreateIndexButton, kSaveGifButton);
  if (SubpictureSource* source = instance->source) {
    result = without_exceptions([&] { return source->create_index(*instance->index_path); });
    fill_language_list(*source, view);
  }
  view->set_text(kCreateIndexButton, kCreateIndexText);
  view->enable(kCancelButton, true);
  view->enable(kOkButton, result);
  view->enable(kSaveGifButton, result);
  view->enable(kSelectButton, true);
  job_running = false;
  return result;
}

bool export_job(FilterInstance* instance) {
  DialogView* view = job_window;
  bool result = false;
  show_job_running(view, kSaveGifButton, kCreateIndexButton);
  if (SubpictureSource* source = instance->source) {
    result = without_exceptions([&] { return source->save_gif(*instance->gif_path, instance->export_all_languages); });
  }
  view->set_text(kSaveGifButton, kSaveGifText);
  view->enable(kCancelButton, true);
  view->enable(kOkButton, true);
  view->enable(kCreateIndexButton, !has_extension(*instance->source_path, ".gif"));
  view->enable(kSaveGifButton, result);
  view->enable(kSelectButton, true);
  job_running = false;
  return result;
}

void on_create_index_command(const DialogContext& context) {
  if (job_running) {
    request_stop(context.view);
    return;
  }
  // A stopped worker that has not ended yet still owns the source.
  if (worker_alive) return;
  start_job(context, run_index_job);
}

void on_save_gif_command(const DialogContext& context) {
  if (job_running) {
    request_stop(context.view);
    return;
  }
  if (worker_alive) return;
  FileDialogRequest request;
  request.save = true;
  request.default_extension = "gif";
  request.filter = kGifFilter;
  request.options = kGifDialogOptions;
  request.option_template = FileDialogTemplate::kSaveOptions;
  FileDialogResult chosen;
  if (!context.services->run_file_dialog(request, &chosen)) return;

  FilterInstance& fi = *context.instance;
  if (fi.source != nullptr) fi.source->select_stream(context.view->list_selection(kLanguageList) & 0x1F);
  // The full path: the folder the dialog leaves current is not always the chosen file's (a
  // typed path does not change it), and the bare name would write the file elsewhere.
  *fi.gif_path = chosen.paths.front();
  fi.export_all_languages = (chosen.custom_data & kOptionSelectedLanguageOnly) == 0;
  start_job(context, run_export_job);
}

void forget_job_window(DialogView* view) {
  DialogView* expected = view;
  job_window.compare_exchange_strong(expected, nullptr);
}

}  // namespace norvix::ui
