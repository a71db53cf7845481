#include "mux/subtitle_export.h"

#include "gif/gif_writer.h"
#include "mux/matroska_writer.h"
#include "mux/vobsub_writer.h"
#include "platform/file.h"

namespace norvix::mux {
namespace {

struct ProgressTexts {
  const char* saving;
  const char* saved;
};

ProgressTexts texts_of(ExportFormat format) {
  switch (format) {
    case ExportFormat::kGif:
      return {"Saving gif...", "Saved gif"};
    case ExportFormat::kVobSub:
      return {"Saving VobSub...", "Saved VobSub"};
    case ExportFormat::kMatroska:
      return {"Saving Matroska...", "Saved Matroska"};
    case ExportFormat::kSrt:
    case ExportFormat::kWebVtt:
    case ExportFormat::kAss:
      break;
  }
  return {"", ""};
}

// The GIF container through its own writer, staged here once. The writer goes back to finish
// each picture: a device only where it can seek (/dev/null).
Result<ExportReport> export_gif(SubpictureSource& source, const ExportRequest& request, ExportReport report) {
  platform::ReplacingFile staged(report.targets.main, platform::DeviceTarget::kIfSeekable);
  NORVIX_TRY(staged.start());
  Result<GifExportReport> written = write_gif(source, staged.file(), request.all_languages, request.forced_only);
  if (!written) {
    written.error().file = report.targets.main;
    return written.error();
  }
  report.exported = written->exported;
  report.streams = written->streams;
  for (const GifStreamWritten& stream : written->written_streams) {
    report.written_streams.push_back(ExportedStream{stream.substream, stream.language, stream.code, stream.exported});
  }
  report.stopped = written->stopped;
  for (const SkippedUnit& unit : written->skipped) {
    report.left_out.push_back(LeftOutUnit{unit.substream, unit.index, unit.start_ms, "cannot be decoded"});
  }
  if (report.stopped || report.exported == 0) return report;
  NORVIX_TRY(staged.finish());
  report.committed = true;
  return report;
}

void add_left_out(ExportReport& report, const std::vector<LeftOutUnit>& units) {
  report.left_out.insert(report.left_out.end(), units.begin(), units.end());
}

// The plan's tracks with the units a writer wrote of each.
void add_written_streams(ExportReport& report, const ExportPlan& plan, const std::vector<size_t>& track_units) {
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    const PlannedTrack& track = plan.tracks[t];
    report.written_streams.push_back(
        ExportedStream{track.substream, track.language, track.code, t < track_units.size() ? track_units[t] : 0});
  }
}

// The plan of the units, into the report; false when it was stopped.
bool plan_into(SubpictureSource& source, const ExportRequest& request, const char* text, ExportPlan& plan,
               ExportReport& report, const UnitTaker& take = nullptr) {
  plan = plan_export(source, request.all_languages, request.forced_only, text, take);
  report.streams = plan.tracks.size();
  report.left_out = plan.left_out;
  report.stopped = plan.stopped;
  return !plan.stopped;
}

Result<ExportReport> export_vobsub(SubpictureSource& source, const ExportRequest& request, ExportReport report,
                                   const char* text) {
  // The .sub is written as it goes; the .idx, small, is made in memory and staged at the end.
  // Two files that point into each other by name and position: files only, no device or pipe,
  // which the .idx is checked for before anything is written.
  NORVIX_TRY(platform::check_target(report.targets.main, platform::DeviceTarget::kRefused));
  platform::ReplacingFile sub(report.targets.data);
  NORVIX_TRY(sub.start());
  // The units are written as they are planned: each is read once.
  VobSubWriter writer(sub.file());
  const UnitTaker take = [&](const ExportPlan& plan, size_t track, const PlannedUnit& unit,
                             std::vector<uint8_t>& bytes) { return writer.add(source, plan, track, unit, bytes); };
  ExportPlan plan;
  if (!plan_into(source, request, text, plan, report, take)) return report;
  Result<VobSubWritten> written = writer.finish(source, plan);
  if (!written) {
    written.error().file = report.targets.data;
    return written.error();
  }
  if (!written->index_full.empty()) return Error{report.targets.main, -1, written->index_full};
  report.exported = written->units;
  add_written_streams(report, plan, written->track_units);
  add_left_out(report, written->left_out);
  if (report.stopped || report.exported == 0) return report;
  platform::ReplacingFile idx(report.targets.main);
  NORVIX_TRY(idx.start());
  if (!idx.file().write(written->index_text.data(), written->index_text.size())) {
    return Error{report.targets.main, -1, idx.file().status().error().what};
  }
  NORVIX_TRY(platform::finish_together(sub, idx));
  report.committed = true;
  return report;
}

Result<ExportReport> export_matroska(SubpictureSource& source, const ExportRequest& request, ExportReport report,
                                     const char* text) {
  // The writer goes back to fill in sizes: a device only where it can seek (/dev/null).
  platform::ReplacingFile staged(report.targets.main, platform::DeviceTarget::kIfSeekable);
  NORVIX_TRY(staged.start());
  ExportPlan plan;
  if (!plan_into(source, request, text, plan, report)) return report;
  Result<MatroskaWritten> written = write_matroska(source, plan, staged.file(), text);
  if (!written) {
    written.error().file = report.targets.main;
    return written.error();
  }
  report.exported = written->units;
  add_written_streams(report, plan, written->track_units);
  report.stopped = written->stopped;
  add_left_out(report, written->left_out);
  if (report.stopped || report.exported == 0) return report;
  NORVIX_TRY(staged.finish());
  report.committed = true;
  return report;
}

}  // namespace

Result<ExportReport> export_subtitles(SubpictureSource& source, const ExportRequest& request) {
  ExportReport report;
  report.targets = export_targets(request.path, request.format);
  for (const std::string* target : {&report.targets.main, &report.targets.data}) {
    if (!target->empty()) NORVIX_TRY(refuse_source_file(source, *target));
  }
  // The filter and this library have no recogniser: text comes only from the command built with one.
  if (is_text_format(request.format)) return Error{request.path, -1, kTextExportUnavailable};
  const ProgressTexts texts = texts_of(request.format);
  Result<ExportReport> result = report;
  if (request.format == ExportFormat::kGif) {
    result = export_gif(source, request, report);
  } else if (request.format == ExportFormat::kVobSub) {
    result = export_vobsub(source, request, report, texts.saving);
  } else {
    result = export_matroska(source, request, report, texts.saving);
  }
  if (result && result->committed && source.progress != nullptr) source.progress(texts.saved, 1.0f, true);
  return result;
}

}  // namespace norvix::mux
