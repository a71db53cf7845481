#pragma once
// The languages of Matroska tracks: ISO 639-2 codes (the Language element) and BCP 47 tags
// (LanguageBCP47) as the two-letter codes of the language table, and back.

#include <cstdint>
#include <string_view>

namespace norvix {

// The code of "no language", as VobSub sources keep it too.
constexpr uint16_t kNoLanguageCode = 0;

// The two-letter code (first letter in the high byte) of an ISO 639-2 code, bibliographic
// ("ger") or terminology ("deu") form, any letter case; kNoLanguageCode for "und" and for
// every code without a two-letter form in the table.
uint16_t code_from_iso639_2(std::string_view three_letters);
// The same for a BCP 47 tag: its primary subtag ("de" of "de-CH", "ger"), or kNoLanguageCode.
uint16_t code_from_language_tag(std::string_view tag);
// ISO 639-2's code for "undetermined".
constexpr const char* kUndeterminedIso639 = "und";

// The ISO 639-2 bibliographic code of a two-letter code, as Matroska's Language element
// takes it; kUndeterminedIso639 when there is none.
const char* iso639_2_of(uint16_t code);

}  // namespace norvix
