#pragma once
// The VobSub tracks of a DVD title for a Matroska file: per subtitle language the substream a
// player shows for the title's display (the widescreen one of a 16:9 title), and on request its
// letterbox and pan-scan pictures and a track of its forced units alone; each with its
// language, its name, its flags, its codec private data and its units' bytes. What remux
// writes, and hardsub's --soft-subs beside the burnt language.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/remux_job.h"
#include "platform/result.h"
#include "source/dvd/dvd_title_source.h"
#include "source/dvd/ifo_reader.h"

namespace norvix::cli {

struct SoftSubtitleRequest {
  std::string languages;  // comma-separated codes, names or numbers; empty: every language
  bool all_substreams = false;
  bool forced_only = false;
  std::string default_sub;        // the language whose track is the default; empty: none
  const char* option = "--lang";  // the option that gave `languages`, for the error
};

// The tracks asked for, in the IFO's order of languages; units that cannot be read or start
// before the timeline are left out and counted in `left_out`. The error names what the
// title lacks: a language asked for, or the --default-sub language among the tracks.
Status plan_soft_subtitles(DvdTitleSource& title, const TitleSetPresentation& presentation,
                           const SoftSubtitleRequest& request, std::vector<media::RemuxSubtitleTrack>* tracks,
                           size_t* left_out);

// The program chain of the title played; the first chain for the VOB files' order; null
// without chains.
const ProgramChain* title_chain(const DvdTitleSource& title);

// "en,de" as {"en", "de"}; empty items are dropped.
std::vector<std::string> split_list(const std::string& text);
// The name of a language code as the filter shows it ("Deutsch"); its letters when unknown.
std::string language_name(uint16_t code);
// The code as containers name languages: its ISO 639-2 letters ("ger").
std::string container_language(uint16_t code);
// Whether `choice` names the language of `code` (its two letters or its name, any case), or
// is the number `index`.
bool names_language(const std::string& choice, uint16_t code, size_t index);
// The entries of `choices` that name none of `codes`, as "fr, xx".
std::string unmatched(const std::vector<std::string>& choices, const std::vector<uint16_t>& codes);
// Whether language `index` of `code` is among `choices` (every one when there are none).
bool chosen(const std::vector<std::string>& choices, uint16_t code, size_t index);

}  // namespace norvix::cli
