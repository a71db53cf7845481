// The main feature of a listing: the longest title that can be played, the first of equals.
#include "source/dvd/disc_titles.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvix {
namespace {

// Titles numbered from 1 with these durations; a negative duration stands for a title that
// cannot be played (its duration as it would be, were it readable).
std::vector<TitleListing> listing(const std::vector<int64_t>& durations) {
  std::vector<TitleListing> titles;
  for (size_t t = 0; t < durations.size(); ++t) {
    TitleListing title;
    title.number = static_cast<int>(t) + 1;
    title.duration_ticks = durations[t] < 0 ? -durations[t] : durations[t];
    if (durations[t] < 0) title.problem = "title set 3 is missing";
    titles.push_back(title);
  }
  return titles;
}

TEST(MainFeature, LongestPlayableTitleAndTheFirstOfEquals) {
  struct Case {
    std::vector<int64_t> durations;
    int want;
  } cases[] = {
      {{180000, 630000, 1972971, 360360}, 3},  // not title 1
      {{500, 900, 900, 100}, 2},               // a tie: the lowest-numbered
      {{900, 500, 900}, 1},                    // a tie with the first
      {{100, -5000, 300}, 3},                  // the longest cannot be played
      {{-100, -200}, 0},                       // none can
      {{}, 0},                                 // no titles
      {{0, 0}, 1},                             // titles of no time still play
  };
  for (const Case& c : cases)
    EXPECT_EQ(longest_title(listing(c.durations)), c.want) << ::testing::PrintToString(c.durations);
}

}  // namespace
}  // namespace norvix
