#pragma once
// What the dialog shows of a background job besides its caption: a progress bar, the rate and
// the time left while it runs, and one line when it has ended ("412 subtitles in 3 languages
// indexed", "exported 412 subtitles to …\film.mks"). Texts are UTF-8.

#include <cstddef>
#include <string>

#include "source/common/subpicture_source.h"

namespace norvix::ui {

// The progress bar's range: 0 to this many steps.
constexpr int kProgressSteps = 1000;

// Seconds on a clock that only goes forward; the job's rate and time left are measured on it.
using JobClock = double (*)();
double steady_seconds();

// How a job measures what it has done: `total` items (bytes, subtitles), shown as a rate of
// `scale` items per `unit` (1e6 and "MB/s" for bytes).
struct JobMeasure {
  double total = 0;
  double scale = 1;
  const char* unit = "";
};

// "12.3 MB/s, 0:42 left" for the part `fraction` done after `elapsed` seconds; the time left is
// "--:--" before anything is done.
std::string rate_text(const JobMeasure& measure, double fraction, double elapsed);

// The bar's position for `fraction`, clamped to the range.
int progress_steps(double fraction);

// A file's name as the end line shows it: "…\film.mks", the folder left out (the user chose it).
std::string short_path(const std::string& path);

// "412 subtitles in 3 languages indexed": the units of every substream that has any.
std::string indexed_text(const SubpictureSource& source);
// "exported 412 subtitles to …\film.mks"
std::string exported_text(size_t units, const std::string& shown_target);

}  // namespace norvix::ui
