/*
 * Turns a job's numbers into the dialog's short texts and bar position, keeping nothing between
 * calls, so the caller passes in the elapsed time, the difference of two steady_seconds readings.
 */
#include "ui/job_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "source/common/time_left_text.h"

namespace norvix::ui {
namespace {
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026

std::string counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}
}  // namespace

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string rate_text(const JobMeasure& measure, double fraction, double elapsed) {
  const double done = std::clamp(fraction, 0.0, 1.0);
  const double scale = measure.scale > 0 ? measure.scale : 1;
  const double rate = elapsed > 0 ? done * measure.total / scale / elapsed : 0;
  // Assumes an even pace: a quarter done after 10 s gives 10 * 0.75 / 0.25 = 30 s left. The -1
  // stands for an unknown time and keeps a zero fraction out of the division.
  const double left = done > 0 && elapsed > 0 ? elapsed * (1 - done) / done : -1;
  char text[96];
  std::snprintf(text, sizeof text, "%.1f %s, %s left", rate, measure.unit, time_left_text(left).c_str());
  return text;
}

int progress_steps(double fraction) {
  // Written as a negation so that NaN also gives 0; converting NaN to int would be undefined.
  if (!(fraction > 0)) return 0;
  if (fraction >= 1) return kProgressSteps;
  return static_cast<int>(fraction * kProgressSteps);
}

std::string short_path(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return path;
  // The separator stays in the result, so "C:\a\film.mks" becomes "…\film.mks".
  return kEllipsis + path.substr(slash);
}

std::string indexed_text(const SubpictureSource& source) {
  size_t units = 0;
  size_t streams = 0;
  for (const std::vector<SubpictureEntry>& table : source.entries) {
    units += table.size();
    streams += table.empty() ? 0 : 1;
  }
  return counted(units, "subtitle", "subtitles") + " in " + counted(streams, "language", "languages") + " indexed";
}

std::string exported_text(size_t units, const std::string& shown_target) {
  return "exported " + counted(units, "subtitle", "subtitles") + " to " + shown_target;
}

}  // namespace norvix::ui
