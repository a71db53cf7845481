#include "mux/export_plan.h"

#include <algorithm>

#include "source/common/unit_decoder.h"
#include "source/common/unit_source.h"

namespace norvix::mux {
namespace {

bool report(const SubpictureSource& source, const char* text, double fraction) {
  // Without a callback the export carries on as if it had answered true.
  return source.progress == nullptr || source.progress(text, static_cast<float>(fraction), false);
}

}  // namespace

bool PlannedTrack::all_forced() const {
  // std::all_of is true for an empty range, so the first test keeps a track without units from
  // counting as forced.
  return !units.empty() && std::all_of(units.begin(), units.end(), [](const PlannedUnit& u) { return u.forced; });
}

ExportPlan plan_export(SubpictureSource& source, bool all_languages, bool forced_only, const char* text,
                       const UnitTaker& take) {
  ExportPlan plan;
  const int remembered = source.selected_substream();
  if (all_languages) {
    const int count = std::min<int>(static_cast<int>(source.language_codes.size()), SubpictureSource::kSubstreamCount);
    for (int k = 0; k < count; ++k) {
      PlannedTrack track;
      track.substream = source.substream_of_language(k);
      track.language = k;
      plan.tracks.push_back(track);
    }
  } else {
    PlannedTrack track;
    track.substream = remembered;
    track.language = source.selected_language();
    plan.tracks.push_back(track);
  }
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    PlannedTrack& track = plan.tracks[t];
    if (track.language >= 0 && static_cast<size_t>(track.language) < source.language_codes.size()) {
      track.code = source.language_codes[static_cast<size_t>(track.language)];
    }
    plan.entries += source.entries[static_cast<size_t>(track.substream)].size();
  }

  for (size_t t = plan.tracks.size(); t-- > 0;) {
    if (plan.tracks[t].substream == remembered) plan.default_track = static_cast<int>(t);
  }

  size_t done = 0;
  bool palette_chosen = false;
  plan.palette = source.picture_palette();
  // A source of subpicture units is planned from their control sequences alone: the units are
  // copied as they are, so their pixels are not needed, and reading the controls fails where a
  // decode fails. Each unit leaves its colours and place to the next, as in a decode, through
  // a state of the plan's own, so that the source's picture stays as it was.
  auto* units = dynamic_cast<UnitSource*>(&source);
  UnitDecoderState state = units != nullptr ? units->decoder_state : UnitDecoderState();
  SubpictureImage controls;
  controls.left = source.image.left;
  controls.top = source.image.top;
  controls.right = source.image.right;
  controls.bottom = source.image.bottom;
  // Without a writing pass after it, the plan's pass is all the progress there is.
  const double share = take ? 1.0 : 0.5;
  std::vector<uint8_t> bytes;
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    PlannedTrack& track = plan.tracks[t];
    if (plan.stopped || plan.halted) break;
    // In order, substream by substream, as a player decodes them: a unit may keep the colours of
    // the one before it.
    source.select_substream(track.substream);
    const std::vector<SubpictureEntry>& list = source.entries[static_cast<size_t>(track.substream)];
    for (size_t i = 0; i < list.size(); ++i, ++done) {
      if (!report(source, text,
                  plan.entries == 0 ? 0.0 : share * static_cast<double>(done) / static_cast<double>(plan.entries))) {
        plan.stopped = true;
        break;
      }
      const int entry = static_cast<int>(i);
      const Status decoded = units != nullptr ? units->decode_controls(entry, state, controls, take ? &bytes : nullptr)
                                              : source.decode(entry);
      if (!decoded) {
        Result<std::vector<uint8_t>> unit = source.read_unit(entry);
        plan.left_out.push_back(LeftOutUnit{track.substream, entry, list[i].start_ms,
                                            unit ? "cannot be decoded" : "cannot be read: " + unit.error().message()});
        continue;
      }
      const SubpictureImage& image = units != nullptr ? controls : source.image;
      if (forced_only && !image.forced) continue;
      const int late = list[i].start_ticks_past_ms > 0 ? 1 : 0;
      const int32_t duration =
          image.duration_ms == kShownToTheEnd ? kShownToTheEnd : std::max(0, image.duration_ms - late);
      const PlannedUnit planned{entry, list[i].start_ms + late, duration, image.forced};
      if (take && units == nullptr) {
        Result<std::vector<uint8_t>> read = source.read_unit(entry);
        if (!read) {
          plan.left_out.push_back(
              LeftOutUnit{track.substream, entry, planned.start_ms, "cannot be read: " + read.error().message()});
          continue;
        }
        bytes = std::move(*read);
      }
      track.units.push_back(planned);
      ++plan.units;
      if (!palette_chosen) {
        plan.palette = source.unit_palette(entry);
        palette_chosen = true;
      }
      if (take && !take(plan, t, planned, bytes)) {
        plan.halted = true;
        break;
      }
    }
  }
  source.select_substream(remembered);
  return plan;
}

bool report_writing(const SubpictureSource& source, const char* text, size_t done, size_t total) {
  // Writing fills the second half: 10 of 40 units gives 0.625, and an empty total stays at 0.5.
  return report(source, text, total == 0 ? 0.5 : 0.5 + 0.5 * static_cast<double>(done) / static_cast<double>(total));
}

Result<std::vector<uint8_t>> read_planned_unit(SubpictureSource& source, const PlannedTrack& track,
                                               const PlannedUnit& unit) {
  // Leaves the track's substream selected; a caller that goes through several tracks restores the
  // selection itself.
  if (source.selected_substream() != track.substream) source.select_substream(track.substream);
  return source.read_unit(unit.entry);
}

}  // namespace norvix::mux
