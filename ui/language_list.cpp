#include "ui/language_list.h"

#include <memory>

#include "host/callback_barrier.h"
#include "source/common/unit_source.h"
#include "source/matroska/matroska_source.h"

namespace norvix::ui {
namespace {
constexpr const char* kEmDash = "\xE2\x80\x94";  // U+2014

// The two letters of a language code; "" for none or for bytes that are no letters.
std::string code_text(uint16_t code) {
  const char first = static_cast<char>(code >> 8);
  const char second = static_cast<char>(code & 0xFF);
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(first) || !letter(second)) return "";
  return std::string{first, second};
}

// Whether unit n of the copy's selected substream is forced: from its control sequences where
// the source keeps units, else from its decoded picture.
bool unit_forced(SubpictureSource& copy, UnitSource* units, int n, UnitDecoderState& state, SubpictureImage& controls) {
  if (units != nullptr) return units->decode_controls(n, state, controls).ok() && controls.forced;
  return copy.decode(n).ok() && copy.image.forced;
}
}  // namespace

std::vector<LanguageUnits> count_language_units(const SubpictureSource& source) {
  const size_t count = std::min<size_t>(source.language_codes.size(), SubpictureSource::kSubstreamCount);
  std::vector<LanguageUnits> counts(count);
  for (size_t k = 0; k < count; ++k) {
    counts[k].units = source.entries[static_cast<size_t>(source.substream_of_language(static_cast<int>(k)))].size();
  }
  std::unique_ptr<SubpictureSource> copy(source.clone());
  if (copy == nullptr) return counts;
  // Nothing may stop the reading: the copy reports to no one.
  copy->progress = nullptr;
  auto* units = dynamic_cast<UnitSource*>(copy.get());
  // A reading that throws (no memory for a picture) leaves the forced counts unknown: 0.
  const bool counted = call_guarded(false, [&] {
    for (size_t k = 0; k < count; ++k) {
      copy->select_substream(source.substream_of_language(static_cast<int>(k)));
      // Each unit may keep what the one before it set, as in playback.
      UnitDecoderState state = units != nullptr ? units->decoder_state : UnitDecoderState();
      SubpictureImage controls;
      for (size_t n = 0; n < counts[k].units; ++n) {
        if (unit_forced(*copy, units, static_cast<int>(n), state, controls)) ++counts[k].forced;
      }
    }
    return true;
  });
  if (!counted) {
    for (LanguageUnits& language : counts) language.forced = 0;
  }
  return counts;
}

std::string language_item_text(const SubpictureSource& source, int k, const LanguageUnits& units) {
  const size_t index = static_cast<size_t>(k);
  const std::string code = index < source.language_codes.size() ? code_text(source.language_codes[index]) : "";
  const std::string name = source.language_text(k);
  std::string text;
  if (!name.empty()) {
    text = name + (code.empty() ? "" : " (" + code + ")");
  } else if (!code.empty()) {
    text = code;
  } else {
    text = "Substream " + std::to_string(source.substream_of_language(k));
  }
  // Tracks of one language are told apart by what the file calls them.
  if (const auto* matroska = dynamic_cast<const MatroskaSource*>(&source);
      matroska != nullptr && index < matroska->tracks().size()) {
    const std::vector<MatroskaTrack>& tracks = matroska->tracks();
    const MatroskaTrack& track = tracks[index];
    bool shared = false;
    for (size_t other = 0; other < tracks.size(); ++other) {
      shared = shared || (other != index && tracks[other].language == track.language);
    }
    if (shared) {
      text += ", track " + std::to_string(track.number);
      if (!track.name.empty()) text += " \"" + track.name + "\"";
    }
  }
  text += std::string(" ") + kEmDash + " " + std::to_string(units.units);
  if (units.forced > 0) text += ", " + std::to_string(units.forced) + " forced";
  return text;
}

}  // namespace norvix::ui
