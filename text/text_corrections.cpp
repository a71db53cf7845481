#include "text/text_corrections.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "text/line_recogniser.h"

namespace norvix::text {
namespace {

// The system's word lists of some languages, where their packages put them.
struct SystemWords {
  const char* language;
  const char* path;
};
constexpr SystemWords kSystemWords[] = {
    {"eng", "/usr/share/dict/american-english"},
    {"eng", "/usr/share/dict/british-english"},
    {"deu", "/usr/share/dict/ngerman"},
    {"fra", "/usr/share/dict/french"},
};
// At most this many letters of a word that may be I or l are tried both ways.
constexpr int kMostAmbiguous = 6;

Status add_words(WordList& list, const std::string& path, bool required) {
  std::ifstream in(path);
  if (!in) return required ? make_error("the words file " + path + " cannot be read") : success();
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) list.add(line);
  }
  if (in.bad() && required) return make_error("the words file " + path + " cannot be read");
  return success();
}

bool is_upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool is_lower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// Letters and digits, and every byte of a multi-byte character (the accented letters).
bool is_wordy(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || (c & 0x80) != 0; }

std::string lowered(const std::string& word) {
  std::string out = word;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool known(const std::string& word, const WordList& words, const LineRecogniser& recogniser) {
  if (is_known_word(word, words, recogniser)) return true;
  // A capital at the start of a sentence, or capitals throughout a caption ("KLINGELT"); a word
  // with capitals inside ("BlLL") is taken as it is.
  bool lower_after_first = true;
  bool upper_after_first = true;
  for (size_t i = 1; i < word.size(); ++i) {
    lower_after_first = lower_after_first && !is_upper(word[i]);
    upper_after_first = upper_after_first && !is_lower(word[i]);
  }
  if (word.empty() || !is_upper(word[0]) || !(lower_after_first || upper_after_first)) return false;
  const std::string lower = lowered(word);
  if (is_known_word(lower, words, recogniser)) return true;
  std::string capital = lower;
  capital[0] = word[0];
  return capital != word && is_known_word(capital, words, recogniser);
}

// The word with its I and l each taken either way, and each run of them one longer or shorter
// (thin strokes side by side are read as one, or one as two): the first that is a word, with
// the fewest changes first; the word itself when none is.
std::string settle_i_and_l(const std::string& core, const WordList& words, const LineRecogniser& recogniser) {
  std::vector<size_t> at;
  for (size_t i = 0; i < core.size(); ++i) {
    if (core[i] == 'I' || core[i] == 'l') at.push_back(i);
  }
  if (at.empty() || at.size() > kMostAmbiguous) return core;
  std::vector<std::string> candidates;
  const unsigned ways = 1u << at.size();
  for (int changes = 1; changes <= static_cast<int>(at.size()); ++changes) {
    for (unsigned mask = 1; mask < ways; ++mask) {
      if (__builtin_popcount(mask) != changes) continue;
      std::string candidate = core;
      for (size_t k = 0; k < at.size(); ++k) {
        if ((mask >> k) & 1u) candidate[at[k]] = candidate[at[k]] == 'I' ? 'l' : 'I';
      }
      if (known(candidate, words, recogniser)) return candidate;
    }
  }
  // A run one longer: the letter doubled, as the run's own letter or the other.
  for (size_t k = 0; k < at.size(); ++k) {
    for (const char letter : {'l', 'I'}) {
      std::string candidate = core;
      candidate.insert(at[k] + 1, 1, letter);
      if (known(candidate, words, recogniser)) return candidate;
    }
  }
  return core;
}

// Letters read as digits and digits as letters, from what stands around them: a zero among
// letters is an O, an O among digits a zero.
void settle_zeros(std::string& core) {
  bool letters = false;
  bool digits = false;
  for (const char c : core) {
    letters = letters || std::isalpha(static_cast<unsigned char>(c)) != 0;
    digits = digits || (is_digit(c) && c != '0');
  }
  // The nearest character on each side that is not itself a zero.
  auto beside = [&](size_t i, int step) {
    for (size_t j = i + step; j < core.size(); j += step) {
      if (core[j] != '0') return core[j];
    }
    return ' ';
  };
  for (size_t i = 0; i < core.size(); ++i) {
    const char before = i > 0 ? core[i - 1] : ' ';
    const char after = i + 1 < core.size() ? core[i + 1] : ' ';
    if (core[i] == '0' && letters && !digits) {
      core[i] = is_lower(beside(i, -1)) || is_lower(beside(i, 1)) ? 'o' : 'O';
    } else if (core[i] == 'O' && (is_digit(before) || is_digit(after)) &&
               std::isalpha(static_cast<unsigned char>(before)) == 0 &&
               std::isalpha(static_cast<unsigned char>(after)) == 0) {
      core[i] = '0';
    }
  }
}

// I and l by the letters beside them, where no word list decides: an I between small letters
// is an l, an l between capitals an I.
void settle_i_and_l_by_case(std::string& core) {
  for (size_t i = 1; i + 1 < core.size(); ++i) {
    if (core[i] == 'I' && is_lower(core[i - 1]) && is_lower(core[i + 1])) core[i] = 'l';
    if (core[i] == 'l' && is_upper(core[i - 1]) && is_upper(core[i + 1])) core[i] = 'I';
  }
}

void correct_quotes(std::string& word) {
  auto replace_all = [&](const std::string& from, const std::string& to) {
    for (size_t at = word.find(from); at != std::string::npos; at = word.find(from, at + to.size()))
      word.replace(at, from.size(), to);
  };
  replace_all(",,", "\u201E");
  replace_all("''", "\"");
  replace_all("\u2019\u2019", "\u201D");
  replace_all("\u2018\u2018", "\u201C");
}

bool reads_english(const LineRecogniser& recogniser) {
  for (const std::string& code : language_codes(recogniser.languages())) {
    if (code == "eng") return true;
  }
  return false;
}

}  // namespace

Result<WordList> load_word_list(const std::string& languages, const std::string& words_path) {
  WordList list;
  if (!words_path.empty()) NORVIX_TRY(add_words(list, words_path, true));
  for (const std::string& code : language_codes(languages)) {
    for (const SystemWords& system : kSystemWords) {
      if (code == system.language) NORVIX_TRY(add_words(list, system.path, false));
    }
  }
  return list;
}

bool is_known_word(const std::string& word, const WordList& words, const LineRecogniser& recogniser) {
  return words.contains(word) || recogniser.knows_word(word);
}

void correct_words(std::vector<std::string>& words, const WordList& known_words, const LineRecogniser& recogniser) {
  bool sentence_starts = true;  // the line's first word, after a speaker's dash or a full stop
  for (std::string& word : words) {
    const bool starts = sentence_starts;
    sentence_starts = word == "-" || word == "\u2013" ||
                      (!word.empty() && (word.back() == '.' || word.back() == '?' || word.back() == '!'));
    // A vertical bar is never text in a subtitle: it is a capital I.
    for (char& c : word) {
      if (c == '|') c = 'I';
    }
    correct_quotes(word);
    // The word without the marks around it.
    size_t first = 0;
    while (first < word.size() && !is_wordy(word[first])) ++first;
    size_t last = word.size();
    while (last > first && !is_wordy(word[last - 1])) --last;
    if (first == last) continue;
    std::string core = word.substr(first, last - first);
    // A sentence starts with a capital: "ls" there is "Is", "lt" "It", whatever English
    // dictionaries say of "ls". Elsewhere a known l-word stays ("la", "le" begin French lines that
    // go on from the line before).
    if (starts && first == 0 && core.size() > 1 && core[0] == 'l' &&
        std::all_of(core.begin() + 1, core.end(), [](char c) { return !is_upper(c); }) &&
        (reads_english(recogniser) || !known(core, known_words, recogniser))) {
      std::string capital = core;
      capital[0] = 'I';
      if (known(capital, known_words, recogniser)) {
        word = capital + word.substr(last);
        continue;
      }
    }
    if (known(core, known_words, recogniser)) continue;
    std::string settled = core;
    // A bracket's stroke read once more as a letter: "[ILE" for "[LE".
    const bool bracketed = first > 0 && (word[first - 1] == '[' || word[first - 1] == '(');
    if (bracketed && core.size() > 1 && (core[0] == 'I' || core[0] == 'l') &&
        known(core.substr(1), known_words, recogniser))
      settled = core.substr(1);
    settle_zeros(settled);
    if (!known(settled, known_words, recogniser)) settled = settle_i_and_l(settled, known_words, recogniser);
    if (!known(settled, known_words, recogniser)) settle_i_and_l_by_case(settled);
    if (settled != core) word = word.substr(0, first) + settled + word.substr(last);
  }
}

}  // namespace norvix::text
