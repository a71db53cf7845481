// "Did you mean": the nearest known word, and none when nothing is near.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/nearest_word.h"

namespace norvix::cli {
namespace {

TEST(NearestWord, CountsInsertsDeletesReplacesAndSwaps) {
  EXPECT_EQ(edit_distance("export", "export"), 0u);
  EXPECT_EQ(edit_distance("exprot", "export"), 1u);  // two neighbours swapped: one edit
  EXPECT_EQ(edit_distance("--formt", "--format"), 1u);
  EXPECT_EQ(edit_distance("rendr", "render"), 1u);
  EXPECT_EQ(edit_distance("DEUTSCH", "deutsch"), 0u);
  EXPECT_EQ(edit_distance("", "abc"), 3u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
}

TEST(NearestWord, SuggestsOnlyWhatIsNear) {
  const std::vector<std::string> commands = {"info", "index", "units", "render", "burn", "export", "hardsub"};
  struct Case {
    const char* typed;
    const char* nearest;
  };
  const Case cases[] = {
      {"exprot", "export"}, {"indx", "index"}, {"INFO", "info"}, {"hardsb", "hardsub"},
      {"unit", "units"},    {"bunr", "burn"},  {"zzzzzz", ""},   {"xport", "export"},
      {"in", ""},           {"rndr", ""},  // two of four letters differ: another word
  };
  for (const Case& c : cases) EXPECT_EQ(nearest_word(c.typed, commands), c.nearest) << c.typed;
  // Of two equally near words the first is named.
  EXPECT_EQ(nearest_word("inde", {"index", "indent"}), "index");
  EXPECT_EQ(nearest_word("anything", {}), "");
  // Codes of two letters are words of their own, not typos of each other.
  EXPECT_EQ(nearest_word("es", {"en", "English", "de", "Deutsch"}), "");
  EXPECT_EQ(nearest_word("Deutsh", {"en", "English", "de", "Deutsch"}), "Deutsch");
}

}  // namespace
}  // namespace norvix::cli
