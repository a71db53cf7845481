#pragma once
// What recognisers confuse on subtitles, put right: a vertical bar or a lower-case l read for the
// capital I and the other way round, a zero in a word, doubled quotes, the music note.

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/result.h"

namespace norvix::text {

class LineRecogniser;

// Words that are right as they are, beside the language data's own: names from the user's file
// and the system's word list of the language where one is installed.
class WordList {
 public:
  void add(const std::string& word) { words_.insert(word); }
  bool contains(const std::string& word) const { return words_.count(word) != 0; }
  bool empty() const { return words_.empty(); }

 private:
  std::unordered_set<std::string> words_;
};

// The words of `words_path` (one a line; empty for none) and of the installed word lists of
// `languages`. An error when `words_path` cannot be read.
Result<WordList> load_word_list(const std::string& languages, const std::string& words_path);

// Whether `word` is a word: in `words`, or in the recogniser's language data.
bool is_known_word(const std::string& word, const WordList& words, const LineRecogniser& recogniser);

// One line's words as read, corrected.
void correct_words(std::vector<std::string>& words, const WordList& known, const LineRecogniser& recogniser);

}  // namespace norvix::text
