#pragma once
// What the dialog's behaviour needs of the platform besides its own window: the common file
// and colour dialogs, brushes, the file status query, a worker thread, and the opening of sources.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/filter_instance.h"
#include "platform/thread.h"
#include "source/opener/source_opener.h"
#include "ui/color_value.h"
#include "ui/job_progress.h"

namespace norvix::ui {

// What a message box says about itself: a failure, a warning (something done only in part), or
// plain news.
enum class MessageKind { kError, kWarning, kInformation };

// Option bits of the common file dialogs (the platform's own values).
constexpr uint32_t kFileDialogHideReadOnly = 0x4;
constexpr uint32_t kFileDialogEnableHook = 0x20;
constexpr uint32_t kFileDialogEnableTemplate = 0x40;
constexpr uint32_t kFileDialogMultipleSelection = 0x200;
constexpr uint32_t kFileDialogExplorer = 0x80000;
constexpr uint32_t kFileDialogResizable = 0x800000;

// The option template shown below the dialog's own controls, with its hook.
enum class FileDialogTemplate { kNone, kOpenOptions, kSaveOptions };

struct FileDialogRequest {
  bool save = false;
  const char* default_extension = nullptr;  // none
  const char* filter = "";                  // pairs of description|pattern, ending in "||"
  uint32_t options = 0;
  FileDialogTemplate option_template = FileDialogTemplate::kNone;
};

struct FileDialogResult {
  std::vector<std::string> paths;  // full paths, in the order the dialog gives them; never empty
  uint32_t custom_data = 0;        // what the template's hook wrote; 0 when it wrote nothing
};

// Selection options that the open template's hook reports.
constexpr uint32_t kOptionSequence = 1;  // "Autodetect VOB sequence starting from the selected"
constexpr uint32_t kOptionIfo = 2;       // "Autodetect IFO"
// The save template's hook reports 1 when "Export only the selected language" was checked.
constexpr uint32_t kOptionSelectedLanguageOnly = 1;

class DialogServices {
 public:
  virtual ~DialogServices() = default;

  // Shows the dialog; true and `result` filled when the user confirmed a choice.
  virtual bool run_file_dialog(const FileDialogRequest& request, FileDialogResult* result) = 0;
  // Shows the colour dialog initialised with `initial`; true when the user confirmed.
  virtual bool choose_color(ColorValue initial, ColorValue* chosen) = 0;

  // A modal message box over the dialog with one OK button; returns when the user has closed it.
  virtual void show_message(MessageKind kind, const std::string& text) = 0;

  // Solid brushes; create gives null when none can be made.
  virtual BrushHandle create_brush(ColorValue color) = 0;
  virtual void delete_brush(BrushHandle brush) = 0;
  virtual ColorValue brush_color(BrushHandle brush) = 0;

  // The file status query: the size of the file at `path`, nothing when there is none.
  virtual std::optional<int64_t> file_status(const std::string& path);
  // Starts a worker thread running `proc(argument)`; false when none could be started.
  virtual bool start_worker(platform::WorkerProc proc, void* argument);
  // Opens the source the dialog's choice names: open_source.
  virtual Result<OpenedSource> open_source(const SourceRequest& request);
  // The clock a job's rate and time left are measured on; callable from any thread.
  virtual JobClock clock() { return steady_seconds; }
};

}  // namespace norvix::ui
