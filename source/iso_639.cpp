/*
 * Maps packed two-letter codes to three-letter codes and back with two static tables. Towards
 * three letters, a binary search runs over the sorted main table, and a linear pass over the older
 * codes follows when it finds nothing. Back again only the main table is scanned, so an older code
 * does not survive the round trip: iw gives heb, and heb gives he. Both directions share one
 * packing helper, whose byte order makes numeric order equal to the alphabetical order that the
 * binary search needs.
 */
#include "source/iso_639.h"

#include <algorithm>
#include <iterator>

namespace norvix {
namespace {
// The strings are zero-terminated within their arrays, so a column can be compared with a
// string_view and returned as a C string.
struct CodeRow {
  char two[3];
  char bibliographic[4];
  char terminology[4];
};

// Sorted by the two-letter code; from the ISO 639-2 registry.
constexpr CodeRow kCodes[] = {
    {"aa", "aar", "aar"}, {"ab", "abk", "abk"}, {"af", "afr", "afr"}, {"am", "amh", "amh"}, {"ar", "ara", "ara"},
    {"as", "asm", "asm"}, {"ay", "aym", "aym"}, {"az", "aze", "aze"}, {"ba", "bak", "bak"}, {"be", "bel", "bel"},
    {"bg", "bul", "bul"}, {"bh", "bih", "bih"}, {"bi", "bis", "bis"}, {"bn", "ben", "ben"}, {"bo", "tib", "bod"},
    {"br", "bre", "bre"}, {"ca", "cat", "cat"}, {"co", "cos", "cos"}, {"cs", "cze", "ces"}, {"cy", "wel", "cym"},
    {"da", "dan", "dan"}, {"de", "ger", "deu"}, {"dz", "dzo", "dzo"}, {"el", "gre", "ell"}, {"en", "eng", "eng"},
    {"eo", "epo", "epo"}, {"es", "spa", "spa"}, {"et", "est", "est"}, {"eu", "baq", "eus"}, {"fa", "per", "fas"},
    {"fi", "fin", "fin"}, {"fj", "fij", "fij"}, {"fo", "fao", "fao"}, {"fr", "fre", "fra"}, {"fy", "fry", "fry"},
    {"ga", "gle", "gle"}, {"gd", "gla", "gla"}, {"gl", "glg", "glg"}, {"gn", "grn", "grn"}, {"gu", "guj", "guj"},
    {"ha", "hau", "hau"}, {"he", "heb", "heb"}, {"hi", "hin", "hin"}, {"hr", "hrv", "hrv"}, {"hu", "hun", "hun"},
    {"hy", "arm", "hye"}, {"ia", "ina", "ina"}, {"id", "ind", "ind"}, {"ie", "ile", "ile"}, {"ik", "ipk", "ipk"},
    {"is", "ice", "isl"}, {"it", "ita", "ita"}, {"iu", "iku", "iku"}, {"ja", "jpn", "jpn"}, {"ka", "geo", "kat"},
    {"kk", "kaz", "kaz"}, {"kl", "kal", "kal"}, {"km", "khm", "khm"}, {"kn", "kan", "kan"}, {"ko", "kor", "kor"},
    {"ks", "kas", "kas"}, {"ku", "kur", "kur"}, {"ky", "kir", "kir"}, {"la", "lat", "lat"}, {"ln", "lin", "lin"},
    {"lo", "lao", "lao"}, {"lt", "lit", "lit"}, {"lv", "lav", "lav"}, {"mg", "mlg", "mlg"}, {"mi", "mao", "mri"},
    {"mk", "mac", "mkd"}, {"ml", "mal", "mal"}, {"mn", "mon", "mon"}, {"mr", "mar", "mar"}, {"ms", "may", "msa"},
    {"mt", "mlt", "mlt"}, {"my", "bur", "mya"}, {"na", "nau", "nau"}, {"ne", "nep", "nep"}, {"nl", "dut", "nld"},
    {"no", "nor", "nor"}, {"oc", "oci", "oci"}, {"om", "orm", "orm"}, {"or", "ori", "ori"}, {"pa", "pan", "pan"},
    {"pl", "pol", "pol"}, {"ps", "pus", "pus"}, {"pt", "por", "por"}, {"qu", "que", "que"}, {"rm", "roh", "roh"},
    {"rn", "run", "run"}, {"ro", "rum", "ron"}, {"ru", "rus", "rus"}, {"rw", "kin", "kin"}, {"sa", "san", "san"},
    {"sd", "snd", "snd"}, {"sg", "sag", "sag"}, {"si", "sin", "sin"}, {"sk", "slo", "slk"}, {"sl", "slv", "slv"},
    {"sm", "smo", "smo"}, {"sn", "sna", "sna"}, {"so", "som", "som"}, {"sq", "alb", "sqi"}, {"sr", "srp", "srp"},
    {"ss", "ssw", "ssw"}, {"st", "sot", "sot"}, {"su", "sun", "sun"}, {"sv", "swe", "swe"}, {"sw", "swa", "swa"},
    {"ta", "tam", "tam"}, {"te", "tel", "tel"}, {"tg", "tgk", "tgk"}, {"th", "tha", "tha"}, {"ti", "tir", "tir"},
    {"tk", "tuk", "tuk"}, {"tl", "tgl", "tgl"}, {"tn", "tsn", "tsn"}, {"to", "ton", "ton"}, {"tr", "tur", "tur"},
    {"ts", "tso", "tso"}, {"tt", "tat", "tat"}, {"tw", "twi", "twi"}, {"ug", "uig", "uig"}, {"uk", "ukr", "ukr"},
    {"ur", "urd", "urd"}, {"uz", "uzb", "uzb"}, {"vi", "vie", "vie"}, {"vo", "vol", "vol"}, {"wo", "wol", "wol"},
    {"xh", "xho", "xho"}, {"yi", "yid", "yid"}, {"yo", "yor", "yor"}, {"za", "zha", "zha"}, {"zh", "chi", "zho"},
    {"zu", "zul", "zul"},
};
// Older two-letter codes that DVDs still carry; a three-letter code gives the current one.
constexpr CodeRow kOldCodes[] = {
    {"in", "ind", "ind"}, {"iw", "heb", "heb"}, {"ji", "yid", "yid"}, {"jw", "jav", "jav"}, {"mo", "rum", "ron"},
};

// Packs the letters as they stand, without folding case. "de" becomes 0x6465 and "el" 0x656C, so
// the numbers sort as the strings do.
uint16_t packed(const char* two) {
  return static_cast<uint16_t>((static_cast<uint8_t>(two[0]) << 8) | static_cast<uint8_t>(two[1]));
}
}  // namespace

// The search depends on kCodes staying sorted: a row out of place could hide itself or others. The
// code must come from lower-case letters, since nothing here changes case.
const char* iso_639_2_code(uint16_t two_letter_code) {
  const CodeRow* row = std::lower_bound(std::begin(kCodes), std::end(kCodes), two_letter_code,
                                        [](const CodeRow& r, uint16_t code) { return packed(r.two) < code; });
  // lower_bound returns a position even for a code that is missing, and the end for one past the
  // last row, so both cases are ruled out before the row is used.
  if (row != std::end(kCodes) && packed(row->two) == two_letter_code) return row->bibliographic;
  // Reached only by codes without a row in the main table; ji, for example, gives yid here.
  for (const CodeRow& old : kOldCodes) {
    if (packed(old.two) == two_letter_code) return old.bibliographic;
  }
  return nullptr;
}

// The comparison is exact, so "GER" finds nothing, while "ger" and "deu" both hit the de row and
// give 0x6465. The view needs no terminating zero.
uint16_t two_letter_code_of(std::string_view iso_639_2) {
  // No column holds a code of another length, so other input, an empty view included, skips the
  // scan.
  if (iso_639_2.size() != 3) return 0;
  for (const CodeRow& row : kCodes) {
    if (iso_639_2 == row.bibliographic || iso_639_2 == row.terminology) return packed(row.two);
  }
  return 0;
}

}  // namespace norvix
