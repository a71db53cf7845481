/*
 * Turns a DVD title into the subtitle tracks a Matroska writer needs, and holds the language
 * helpers used to choose them. plan_soft_subtitles checks the requested languages, walks those of
 * the title, asks its program chain which substream each one maps to, and has plan_track collect
 * the units. A full track is appended just before its forced counterpart, and the forced step
 * relies on that order. The default flag comes last, once the tracks exist. Planning changes the
 * title's selection and progress callback for a while and then restores them, so one title must
 * not be planned from two threads at once.
 */
#include "cli/soft_subtitles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

#include "cli/source_loader.h"
#include "mux/export_plan.h"
#include "mux/vobsub_writer.h"
#include "source/common/iso639.h"
#include "source/common/language_table.h"
#include "source/common/source_kind.h"
#include "source/common/ticks.h"

namespace norvix::cli {
namespace {
// The cast to unsigned char is needed because std::tolower is undefined for a negative char, which
// a byte of an accented letter can be.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  // The bound is inclusive, so text ending in a comma makes one more pass with an empty item and
  // then stops. "en,,de" is read from 0, 3 and 4; the item at 3 is empty and is dropped.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

std::string language_name(uint16_t code) {
  if (code == 0) return "";
  const int row = find_language(code);
  // Row 0 means that the code was not found, so its own letters serve as the name.
  return row == 0 ? language_code_letters(code) : kLanguageTable[static_cast<size_t>(row)].name;
}

// Containers name languages by their three letters.
std::string container_language(uint16_t code) {
  const char* three = iso639_2_of(code);
  return std::strcmp(three, kUndeterminedIso639) != 0 ? std::string(three) : language_code_letters(code);
}

// Whether `choice` names the language of `code` (its two letters or its name, any case), or
// is the number `index`.
bool names_language(const std::string& choice, uint16_t code, size_t index) {
  // At most three digits count as a number, so std::stoul never sees more than 999 and cannot
  // throw here. "1" and "01" both mean index 1; a longer run of digits is compared as text.
  const bool number =
      !choice.empty() && choice.size() < 4 && choice.find_first_not_of("0123456789") == std::string::npos;
  if (number) return std::stoul(choice) == index;
  // A language without a code can be picked by its number alone, which was tested above.
  if (code == 0) return false;
  return lower(choice) == lower(language_code_letters(code)) || lower(choice) == lower(language_name(code));
}

// The entries of `choices` that name none of `codes`, as "fr, xx".
std::string unmatched(const std::vector<std::string>& choices, const std::vector<uint16_t>& codes) {
  std::string missing;
  for (const std::string& choice : choices) {
    bool found = false;
    // The position in `codes` doubles as the language number, so "2" finds a match once there are
    // three codes.
    for (size_t k = 0; k < codes.size() && !found; ++k) found = names_language(choice, codes[k], k);
    if (!found) missing += (missing.empty() ? "" : ", ") + choice;
  }
  return missing;
}

bool chosen(const std::vector<std::string>& choices, uint16_t code, size_t index) {
  if (choices.empty()) return true;
  for (const std::string& choice : choices) {
    if (names_language(choice, code, index)) return true;
  }
  return false;
}

const ProgramChain* title_chain(const DvdTitleSource& title) {
  // A negative index falls back to chain 0, and with no chains even 0 fails the size test and
  // gives null. The result points into title.programs, so it is valid only while that vector is
  // left unchanged.
  const int chain = title.title_chain() >= 0 ? title.title_chain() : 0;
  return chain >= 0 && static_cast<size_t>(chain) < title.programs.size() ? &title.programs[static_cast<size_t>(chain)]
                                                                          : nullptr;
}

namespace {
// The track of `substream`'s units (only the forced ones with `forced_only`) with their bytes,
// planned as the VobSub export plans it; units it cannot place are counted in `left_out`.
Result<media::RemuxSubtitleTrack> plan_track(DvdTitleSource& title, int substream, bool forced_only, size_t* left_out) {
  media::RemuxSubtitleTrack track;
  // The selected substream and the progress callback belong to the title itself. Both are saved
  // and put back after planning; otherwise each planned track would change the caller's selection
  // and leave its progress reports switched off.
  const int remembered = title.selected_substream();
  title.select_substream(substream);
  const ProgressCallback quiet = title.progress;
  title.progress = nullptr;
  mux::ExportPlan plan = mux::plan_export(
      title, false, forced_only, "",
      [&](const mux::ExportPlan&, size_t, const mux::PlannedUnit& unit, std::vector<uint8_t>& bytes) {
        // Matroska has no time before 0.
        if (unit.start_ms < 0) {
          ++*left_out;
          return true;
        }
        media::RemuxSubtitleUnit out;
        out.start_ticks = unit.start_ms * kTicksPerMs;
        // A unit without an end of its own gets -1 instead of a length. Other durations are
        // widened to 64 bits before the multiplication, so it is not done in 32 bits.
        out.duration_ticks = unit.duration_ms == kShownToTheEnd ? -1 : int64_t{unit.duration_ms} * kTicksPerMs;
        out.bytes = std::move(bytes);
        track.units.push_back(std::move(out));
        return true;
      });
  title.progress = quiet;
  title.select_substream(remembered);
  *left_out += plan.left_out.size();
  // This describes the units found, not the request: a full plan whose first track has only forced
  // units is marked too. The caller uses that to avoid writing the same track twice.
  track.forced = !plan.tracks.empty() && plan.tracks.front().all_forced();
  track.codec_private = std::string(kVobSubFirstLine) + "\n" + mux::vobsub_header(title, plan.palette);
  return track;
}

}  // namespace

Status plan_soft_subtitles(DvdTitleSource& title, const TitleSetPresentation& presentation,
                           const SoftSubtitleRequest& options, std::vector<media::RemuxSubtitleTrack>* tracks,
                           size_t* left_out) {
  const std::vector<std::string> choices = split_list(options.languages);
  // Tested before planning, so an unknown language fails before a track is appended. One unmatched
  // entry is enough, even if the others match.
  if (const std::string missing = unmatched(choices, title.language_codes); !missing.empty()) {
    return Error{title.ifo_path(), -1,
                 std::string(options.option) + " " + missing + ": the title has no such subtitle language; it has " +
                     language_list(title)};
  }
  const ProgramChain* chain = title_chain(title);
  // One available entry is enough for the chain's map to be used. With no chain, or none
  // available, language k is taken to be substream k below.
  bool mapped = false;
  for (size_t k = 0; chain != nullptr && k < title.language_codes.size(); ++k) {
    mapped = mapped || chain->subpicture_control[k].available();
  }
  const bool wide = presentation.aspect == DisplayAspect::k16By9;
  // Keeps k within the entries that a chain has in subpicture_control.
  const size_t count = std::min<size_t>(title.language_codes.size(), kChainSubpictureStreams);
  for (size_t k = 0; k < count; ++k) {
    const uint16_t code = title.language_codes[k];
    if (!chosen(choices, code, k)) continue;
    const SubpictureControl* control = mapped ? &chain->subpicture_control[k] : nullptr;
    // Once the map is in use, a language it marks as unavailable gets no track, even if it was
    // asked for by name.
    if (control != nullptr && !control->available()) continue;
    // The substream a player shows for the title's display, then with --all-substreams the
    // other pictures of a 16:9 title.
    struct Variant {
      int substream;
      const char* name;
    };
    std::vector<Variant> variants;
    if (control == nullptr) {
      variants.push_back({static_cast<int>(k), nullptr});
    } else {
      variants.push_back(
          {control->substream(wide ? SubpictureDisplay::kWidescreen : SubpictureDisplay::k4By3), nullptr});
      if (wide && options.all_substreams) {
        for (const auto& [display, name, allowed] :
             {std::tuple{SubpictureDisplay::kLetterbox, "letterbox", presentation.letterbox_allowed},
              std::tuple{SubpictureDisplay::kPanScan, "pan-scan", presentation.pan_scan_allowed}}) {
          if (!allowed) continue;
          const int substream = control->substream(display);
          // Two displays may share a substream. If letterbox maps to the one already taken for
          // widescreen, another track would only repeat it. A substream without entries is passed
          // over as well.
          bool seen = false;
          for (const Variant& v : variants) seen = seen || v.substream == substream;
          if (!seen && !title.entries[static_cast<size_t>(substream)].empty()) variants.push_back({substream, name});
        }
      }
    }
    const std::string name = language_name(code);
    for (const Variant& variant : variants) {
      // The full track must come first: in the forced pass the last element of `tracks` is then
      // the full track of this same variant. If that one is already all forced, a forced copy
      // would add nothing.
      for (const bool forced : {false, true}) {
        if (forced && !options.forced_only) continue;
        Result<media::RemuxSubtitleTrack> track = plan_track(title, variant.substream, forced, left_out);
        if (!track) return track.error();
        // A forced track beside the full one only where the language has forced units among
        // others.
        if (forced && (track->units.empty() || (*tracks).back().forced)) continue;
        if (forced) track->forced = true;
        track->language = container_language(code);
        std::string title_text = name;
        if (variant.name != nullptr)
          title_text += std::string(title_text.empty() ? "" : " ") + "(" + variant.name + ")";
        if (forced) title_text += std::string(title_text.empty() ? "" : " ") + "(forced)";
        track->title = title_text;
        (*tracks).push_back(std::move(*track));
      }
    }
  }
  if (!options.default_sub.empty()) {
    bool found = false;
    size_t t = 0;
    for (size_t k = 0; k < count && !found; ++k) {
      if (!names_language(options.default_sub, title.language_codes[k], k)) continue;
      const std::string language = container_language(title.language_codes[k]);
      // The first track with this language takes the flag, so a full track gets it ahead of its
      // forced one.
      for (t = 0; t < (*tracks).size() && !found; ++t) {
        media::RemuxSubtitleTrack& track = (*tracks)[t];
        if (track.language == language) {
          track.is_default = true;
          found = true;
        }
      }
    }
    // Also reached when the title has the language but the languages filter or the chain's map
    // kept it from being written. The planned tracks are already in `tracks` by then, so a caller
    // must go by the status.
    if (!found) {
      return Error{title.ifo_path(), -1,
                   "--default-sub " + options.default_sub +
                       ": no subtitle track of that language is written; the "
                       "title has " +
                       language_list(title)};
    }
  }
  return success();
}

}  // namespace norvix::cli
