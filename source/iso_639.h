#pragma once
// The three-letter codes of ISO 639-2 that Matroska files carry, for the two-letter codes of
// DVDs (ISO 639-1, with the older codes DVDs still use: iw, in, ji, jw, mo).

#include <cstdint>
#include <string_view>

namespace norvix {

// The bibliographic code ("ger" for de), or nullptr for a code without one.
const char* iso_639_2_code(uint16_t two_letter_code);

// The two-letter code (first letter in the high byte) of a three-letter code in either of
// its forms ("ger" or "deu"), or 0 for one that has none.
uint16_t two_letter_code_of(std::string_view iso_639_2);

}  // namespace norvix
