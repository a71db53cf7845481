/*
 * Converts between three-letter language codes, language tags and two-letter codes packed into 16
 * bits, by linear search of one constant table. Both directions read the same rows: a three-letter
 * code is matched against two columns, while the way back yields only the first of them. A tag is
 * cut to its primary subtag, which goes through the three-letter lookup or is packed directly.
 * Nothing is stored between calls, and the strings handed back are static, so callers need not
 * free them.
 */
#include "source/common/iso639.h"

#include <cctype>
#include <cstring>

namespace norvix {
namespace {

// Each array has room for its letters and a terminating zero, which strcmp relies on. A language
// with a single three-letter form repeats it in both columns, so neither column is ever empty.
struct Iso639Row {
  char two[3];
  char bibliographic[4];  // the form Matroska writes
  char other[4];          // the terminology form, or an older or related code read as the same
};

// The two-letter codes of the language table that ISO 639-2 has a code for. The withdrawn
// codes in, iw and ji come back as id, he and yi; sh has no ISO 639-2 code. Norwegian
// Bokmal and Nynorsk read as Norwegian, the table's only Norwegian.
constexpr Iso639Row kIso639Rows[] = {
    {"aa", "aar", "aar"}, {"ab", "abk", "abk"}, {"af", "afr", "afr"}, {"am", "amh", "amh"}, {"ar", "ara", "ara"},
    {"as", "asm", "asm"}, {"ay", "aym", "aym"}, {"az", "aze", "aze"}, {"ba", "bak", "bak"}, {"be", "bel", "bel"},
    {"bg", "bul", "bul"}, {"bh", "bih", "bih"}, {"bi", "bis", "bis"}, {"bn", "ben", "ben"}, {"bo", "tib", "bod"},
    {"br", "bre", "bre"}, {"ca", "cat", "cat"}, {"co", "cos", "cos"}, {"cs", "cze", "ces"}, {"cy", "wel", "cym"},
    {"da", "dan", "dan"}, {"de", "ger", "deu"}, {"dz", "dzo", "dzo"}, {"el", "gre", "ell"}, {"en", "eng", "eng"},
    {"eo", "epo", "epo"}, {"es", "spa", "spa"}, {"et", "est", "est"}, {"eu", "baq", "eus"}, {"fa", "per", "fas"},
    {"fi", "fin", "fin"}, {"fj", "fij", "fij"}, {"fo", "fao", "fao"}, {"fr", "fre", "fra"}, {"fy", "fry", "fry"},
    {"ga", "gle", "gle"}, {"gd", "gla", "gla"}, {"gl", "glg", "glg"}, {"gn", "grn", "grn"}, {"gu", "guj", "guj"},
    {"ha", "hau", "hau"}, {"he", "heb", "heb"}, {"hi", "hin", "hin"}, {"hr", "hrv", "scr"}, {"hu", "hun", "hun"},
    {"hy", "arm", "hye"}, {"ia", "ina", "ina"}, {"id", "ind", "ind"}, {"ie", "ile", "ile"}, {"ik", "ipk", "ipk"},
    {"is", "ice", "isl"}, {"it", "ita", "ita"}, {"iu", "iku", "iku"}, {"ja", "jpn", "jpn"}, {"jw", "jav", "jav"},
    {"ka", "geo", "kat"}, {"kk", "kaz", "kaz"}, {"kl", "kal", "kal"}, {"km", "khm", "khm"}, {"kn", "kan", "kan"},
    {"ko", "kor", "kor"}, {"ks", "kas", "kas"}, {"ku", "kur", "kur"}, {"ky", "kir", "kir"}, {"la", "lat", "lat"},
    {"ln", "lin", "lin"}, {"lo", "lao", "lao"}, {"lt", "lit", "lit"}, {"lv", "lav", "lav"}, {"mg", "mlg", "mlg"},
    {"mi", "mao", "mri"}, {"mk", "mac", "mkd"}, {"ml", "mal", "mal"}, {"mn", "mon", "mon"}, {"mo", "mol", "mol"},
    {"mr", "mar", "mar"}, {"ms", "may", "msa"}, {"mt", "mlt", "mlt"}, {"my", "bur", "mya"}, {"na", "nau", "nau"},
    {"ne", "nep", "nep"}, {"nl", "dut", "nld"}, {"no", "nor", "nob"}, {"no", "nno", "nno"}, {"oc", "oci", "oci"},
    {"om", "orm", "orm"}, {"or", "ori", "ori"}, {"pa", "pan", "pan"}, {"pl", "pol", "pol"}, {"ps", "pus", "pus"},
    {"pt", "por", "por"}, {"qu", "que", "que"}, {"rm", "roh", "roh"}, {"rn", "run", "run"}, {"ro", "rum", "ron"},
    {"ru", "rus", "rus"}, {"rw", "kin", "kin"}, {"sa", "san", "san"}, {"sd", "snd", "snd"}, {"sg", "sag", "sag"},
    {"si", "sin", "sin"}, {"sk", "slo", "slk"}, {"sl", "slv", "slv"}, {"sm", "smo", "smo"}, {"sn", "sna", "sna"},
    {"so", "som", "som"}, {"sq", "alb", "sqi"}, {"sr", "srp", "scc"}, {"ss", "ssw", "ssw"}, {"st", "sot", "sot"},
    {"su", "sun", "sun"}, {"sv", "swe", "swe"}, {"sw", "swa", "swa"}, {"ta", "tam", "tam"}, {"te", "tel", "tel"},
    {"tg", "tgk", "tgk"}, {"th", "tha", "tha"}, {"ti", "tir", "tir"}, {"tk", "tuk", "tuk"}, {"tl", "tgl", "tgl"},
    {"tn", "tsn", "tsn"}, {"to", "ton", "ton"}, {"tr", "tur", "tur"}, {"ts", "tso", "tso"}, {"tt", "tat", "tat"},
    {"tw", "twi", "twi"}, {"ug", "uig", "uig"}, {"uk", "ukr", "ukr"}, {"ur", "urd", "urd"}, {"uz", "uzb", "uzb"},
    {"vi", "vie", "vie"}, {"vo", "vol", "vol"}, {"wo", "wol", "wol"}, {"xh", "xho", "xho"}, {"yi", "yid", "yid"},
    {"yo", "yor", "yor"}, {"za", "zha", "zha"}, {"zh", "chi", "zho"}, {"zu", "zul", "zul"},
};

// The cast matters because tolower is undefined for negative values other than EOF, which a signed
// char above 0x7F would become.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Packs two letters in lower case, so "DE" and "de" both give 0x6465. The uint8_t casts keep a
// negative char from spreading its sign bits over the other letter.
uint16_t two_letter(char a, char b) {
  return static_cast<uint16_t>((static_cast<uint8_t>(lower(a)) << 8) | static_cast<uint8_t>(lower(b)));
}

}  // namespace

uint16_t code_from_iso639_2(std::string_view three) {
  // The length must be checked first, since the next line reads three characters.
  if (three.size() != 3) return kNoLanguageCode;
  // A string_view need not end in a zero, so the letters are copied with one added for strcmp.
  const char code[4] = {lower(three[0]), lower(three[1]), lower(three[2]), 0};
  for (const Iso639Row& row : kIso639Rows) {
    // "ger" matches the first column and "deu" the second, and both give "de".
    if (std::strcmp(row.bibliographic, code) == 0 || std::strcmp(row.other, code) == 0) {
      return two_letter(row.two[0], row.two[1]);
    }
  }
  return kNoLanguageCode;
}

uint16_t code_from_language_tag(std::string_view tag) {
  // Without a hyphen, find returns npos and substr keeps the whole tag.
  const std::string_view primary = tag.substr(0, tag.find('-'));
  if (primary.size() == 3) return code_from_iso639_2(primary);
  // Two letters are accepted without a table lookup, so a result here may have no row; iso639_2_of
  // then answers "und" for it.
  if (primary.size() != 2 || !std::isalpha(static_cast<unsigned char>(primary[0])) ||
      !std::isalpha(static_cast<unsigned char>(primary[1]))) {
    return kNoLanguageCode;
  }
  const uint16_t code = two_letter(primary[0], primary[1]);
  // Bokmal and Nynorsk, as their three-letter codes read.
  if (code == two_letter('n', 'b') || code == two_letter('n', 'n')) return two_letter('n', 'o');
  return code;
}

// Expects lower-case letters as two_letter packs them; the code itself is not folded, so 0x4445
// ("DE") finds no row.
const char* iso639_2_of(uint16_t code) {
  for (const Iso639Row& row : kIso639Rows) {
    // The first match wins, so row order counts: "no" stands in two rows and gives "nor", not
    // "nno".
    if (two_letter(row.two[0], row.two[1]) == code) return row.bibliographic;
  }
  // The withdrawn codes that have a current twin.
  if (code == two_letter('i', 'n')) return "ind";
  if (code == two_letter('i', 'w')) return "heb";
  if (code == two_letter('j', 'i')) return "yid";
  // kNoLanguageCode ends here too, as no row packs to 0.
  return kUndeterminedIso639;
}

}  // namespace norvix
