/*
 * Counts the units an export goes through and words the messages about an export that was stopped,
 * wrote nothing or left units out. Whether the text speaks of one file or two rests on
 * targets.data being empty, which is how export_targets marks a single-file format.
 */
#include "mux/export_outcome.h"

#include <algorithm>

namespace norvix::mux {

size_t units_to_export(const SubpictureSource& source, bool all_languages) {
  // Counts entries before any decoding or forced filter, the same total plan_export gathers in its
  // entries field.
  if (!all_languages) return source.entries[static_cast<size_t>(source.selected_substream())].size();
  size_t units = 0;
  const int languages =
      static_cast<int>(std::min<size_t>(source.language_codes.size(), SubpictureSource::kSubstreamCount));
  // A substream that serves two languages counts once for each, just as the plan makes a track for
  // each.
  for (int k = 0; k < languages; ++k)
    units += source.entries[static_cast<size_t>(source.substream_of_language(k))].size();
  return units;
}

std::string targets_text(const ExportTargets& targets) {
  return targets.data.empty() ? targets.main : targets.main + ", " + targets.data;
}

std::string stopped_text(const ExportTargets& targets) {
  return "stopped; " + targets_text(targets) + (targets.data.empty() ? " is as it was" : " are as they were");
}

std::string not_written_text(const ExportReport& report, size_t units, const std::string& source_path,
                             bool all_languages, int substream) {
  const std::string not_written =
      "; " + targets_text(report.targets) + (report.targets.data.empty() ? " was not written" : " were not written");
  // Left-out units take precedence: the forced wording is used only when no unit failed.
  if (!report.left_out.empty()) {
    return source_path + ": none of the " + std::to_string(units) + " subtitle unit(s) could be exported" + not_written;
  }
  return source_path + ": no forced subtitles" +
         (all_languages ? std::string(" in any substream") : " in substream " + std::to_string(substream)) +
         not_written;
}

std::string left_out_unit_text(const LeftOutUnit& unit, const std::string& source_path) {
  return source_path + ": substream " + std::to_string(unit.substream) + ", unit " + std::to_string(unit.index) +
         " (at " + std::to_string(unit.start_ms) + " ms) " + unit.reason + "; left out";
}

std::string left_out_text(const ExportReport& report, size_t units) {
  return std::to_string(report.left_out.size()) + " of " + std::to_string(units) +
         " subtitle unit(s) could not be exported and were left out of " + targets_text(report.targets);
}

}  // namespace norvix::mux
