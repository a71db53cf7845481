#include "text/ocr_language.h"

namespace norvix::text {
namespace {

struct LanguageData {
  char code[3];      // ISO 639-1
  const char* data;  // the recogniser's name for it
};

// The languages of films and their subtitles with the recogniser's data names: mostly ISO
// 639-2's terminology codes, with the recogniser's own names where it splits a language.
constexpr LanguageData kLanguages[] = {
    {"ar", "ara"}, {"bg", "bul"}, {"bn", "ben"},     {"ca", "cat"}, {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"},
    {"de", "deu"}, {"el", "ell"}, {"en", "eng"},     {"es", "spa"}, {"et", "est"}, {"eu", "eus"}, {"fa", "fas"},
    {"fi", "fin"}, {"fr", "fra"}, {"ga", "gle"},     {"gl", "glg"}, {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"},
    {"hu", "hun"}, {"id", "ind"}, {"is", "isl"},     {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"}, {"lt", "lit"},
    {"lv", "lav"}, {"mk", "mkd"}, {"ms", "msa"},     {"mt", "mlt"}, {"nb", "nor"}, {"nl", "nld"}, {"nn", "nor"},
    {"no", "nor"}, {"pl", "pol"}, {"pt", "por"},     {"ro", "ron"}, {"ru", "rus"}, {"sk", "slk"}, {"sl", "slv"},
    {"sq", "sqi"}, {"sr", "srp"}, {"sv", "swe"},     {"ta", "tam"}, {"th", "tha"}, {"tr", "tur"}, {"uk", "ukr"},
    {"ur", "urd"}, {"vi", "vie"}, {"zh", "chi_sim"},
};

constexpr unsigned kByteBits = 8;
constexpr uint16_t kByteMask = 0xFF;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ocr_language_of(uint16_t code) {
  const char first = lower(static_cast<char>(code >> kByteBits));
  const char second = lower(static_cast<char>(code & kByteMask));
  for (const LanguageData& language : kLanguages) {
    if (language.code[0] == first && language.code[1] == second) return language.data;
  }
  return std::string();
}

}  // namespace norvix::text
