// The recogniser's usual confusions on subtitles put right, and words that are right left alone.
#include "text/text_corrections.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "text/line_recogniser.h"

namespace norvix::text {
namespace {

// Each test loads a recogniser for one language, which must succeed before any correction, then
// passes words as read to correct_words, which edits the vector in place. The tables pair
// misreadings with similar words that must survive, first word by word, then by place in a
// sentence, then in French. The last test covers load_word_list, which builds a list of names from
// a file.
TEST(TextCorrections, PutRightWhatRecognisersConfuseAndLeaveWordsAlone) {
  LineRecogniser recogniser;
  ASSERT_TRUE(recogniser.load("eng").ok());
  WordList names;
  names.add("Jaxon");
  struct Case {
    const char* read;
    const char* corrected;
  };
  const Case cases[] = {
      {"|", "I"},
      {"|'m", "I'm"},
      {"Ilinois,", "Illinois,"},
      {"hoIy", "holy"},
      {"lt's", "It's"},
      {"G0od", "Good"},
      {"1O:30", "10:30"},
      {"\"c00l\"", "\"cool\""},
      {",,Um", "\u201EUm"},
      {"''No.''", "\"No.\""},
      {"I", "I"},
      {"Ill", "Ill"},
      {"all", "all"},
      {"Bill", "Bill"},
      {"1990", "1990"},
      {"Jaxon", "Jaxon"},
      {"KLINGELT]", "KLINGELT]"},
      {"BlLL", "BILL"},
      {"-", "-"},
      {"\u266A", "\u266A"},
      {"[IHOTEL", "[HOTEL"},
      {"(lNAUDIBLE)", "(INAUDIBLE)"},
      {"[Illinois]", "[Illinois]"},
  };
  for (const Case& c : cases) {
    // Each word is a line of its own here, so no neighbour can influence the result.
    std::vector<std::string> words{c.read};
    correct_words(words, names, recogniser);
    EXPECT_EQ(words[0], c.corrected) << c.read;
  }
}

TEST(TextCorrections, ASentenceStartsWithACapitalI) {
  LineRecogniser recogniser;
  ASSERT_TRUE(recogniser.load("eng").ok());
  const WordList none;
  struct Case {
    std::vector<std::string> read;
    std::vector<std::string> corrected;
  };
  const Case cases[] = {
      {{"ls", "it", "you?"}, {"Is", "it", "you?"}},
      {{"-", "lt", "is."}, {"-", "It", "is."}},
      {{"Stop.", "lf", "you", "go..."}, {"Stop.", "If", "you", "go..."}},
      {{"like", "a", "lot"}, {"like", "a", "lot"}},
      {{"a", "ls", "b"}, {"a", "ls", "b"}},  // within a sentence, left as read
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.read;
    correct_words(words, none, recogniser);
    EXPECT_EQ(words, c.corrected) << c.read[0] << " " << c.read[1];
  }
}

TEST(TextCorrections, AFrenchLineThatGoesOnKeepsItsArticle) {
  LineRecogniser recogniser;
  ASSERT_TRUE(recogniser.load("fra").ok());
  const WordList none;
  struct Case {
    std::vector<std::string> read;
    std::vector<std::string> corrected;
  };
  // A small article at the start or after a dash must not be taken for a misread capital I, which
  // would turn "la" into "Ia".
  const Case cases[] = {
      {{"la", "porte."}, {"la", "porte."}},
      {{"-", "le", "train"}, {"-", "le", "train"}},
      {{"les", "autres"}, {"les", "autres"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.read;
    correct_words(words, none, recogniser);
    EXPECT_EQ(words, c.corrected) << c.read[0] << " " << c.read[1];
  }
}

TEST(TextCorrections, TheWordsFileNamesWordsAndAMissingOneIsAnError) {
  const std::string dir = testing::temp_dir();
  const std::string path = dir + "/names.txt";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is loaded. The carriage return, the empty line and the trailing space must not end
  // up in the words.
  std::ofstream(path) << "Zorblax\r\n\nQuillon \n";
  Result<WordList> words = load_word_list("eng", path);
  ASSERT_TRUE(words.ok()) << words.error().message();
  EXPECT_TRUE(words->contains("Zorblax"));
  EXPECT_TRUE(words->contains("Quillon"));
  EXPECT_FALSE(words->contains(""));
  Result<WordList> missing = load_word_list("eng", dir + "/none.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("none.txt"), std::string::npos);
}

}  // namespace
}  // namespace norvix::text
