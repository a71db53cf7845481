/*
 * Checks how a title source finds the subpicture unit due at a given time, and what happens to its
 * state when a stream is chosen or the source is cloned. Apart from the clone test, which writes
 * two small files, the tests need no disc: they fill the public entry tables by hand, in rising
 * order of start, and query the lookup, which reads the selected substream's table. The last tests
 * cover the table that turns two-letter language codes into names.
 */
#include "source/dvd/dvd_title_source.h"

#include <gtest/gtest.h>

#include <memory>

#include "source/common/language_table.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {

// Packs the first letter into the high byte, so "en" (0x65, 0x6E) becomes 0x656E. The casts to
// uint8_t stop a signed char from spreading its sign into the high byte.
uint16_t code(const char* letters) {
  return static_cast<uint16_t>((static_cast<uint8_t>(letters[0]) << 8) | static_cast<uint8_t>(letters[1]));
}

// 0x25 selects substream 5: the 0x20 bit is dropped. A decoded entry of -1 means that the image
// holds no unit's picture yet.
TEST(SubpictureSource, ConstructionMasksTheStream) {
  DvdTitleSource source(0x25, nullptr);
  EXPECT_EQ(source.selected_substream(), 5);
  EXPECT_EQ(source.image.decoded_entry, -1);
  EXPECT_EQ(source.video_width, 0);
  EXPECT_EQ(source.frame_rate, 0.0f);
  for (const auto& list : source.entries) EXPECT_TRUE(list.empty());
}

TEST(SubpictureSource, FindEntryGivesTheUnitStartedLast) {
  DvdTitleSource source(0, nullptr);
  source.entries[0] = {{0, 1000}, {0, 2000}, {0, 3000}};
  struct Case {
    int32_t time;
    int expected;
    int64_t start;
  };
  // A unit counts as started at its very start: 2999 still gives entry 1, 3000 gives entry 2. The
  // last unit stays current however late the time is.
  const Case cases[] = {{999, -1, -7},   {1000, 0, 1000}, {1500, 0, 1000},     {2000, 1, 2000},
                        {2999, 1, 2000}, {3000, 2, 3000}, {10000000, 2, 3000}, {INT32_MIN, -1, -7}};
  for (const Case& c : cases) {
    int64_t start = -7;  // untouched when nothing is found
    EXPECT_EQ(source.find_entry(c.time, &start), c.expected) << c.time;
    EXPECT_EQ(start, c.start) << c.time;
  }
}

TEST(SubpictureSource, FindEntryOnShortAndEmptyTables) {
  DvdTitleSource source(0, nullptr);
  int64_t start = -7;
  EXPECT_EQ(source.find_entry(0, &start), -1);
  source.entries[0] = {{0, 500}};
  EXPECT_EQ(source.find_entry(499, &start), -1);
  EXPECT_EQ(start, -7);
  EXPECT_EQ(source.find_entry(500, &start), 0);
  EXPECT_EQ(source.find_entry(INT32_MAX, &start), 0);
  EXPECT_EQ(start, 500);
}

TEST(SubpictureSource, FindEntryMatchesALinearSearchOnManyUnits) {
  DvdTitleSource source(3, nullptr);
  for (int i = 0; i < 1000; ++i) source.entries[3].push_back({0, 40 + i * 37});
  // 5 and 37 share no factor, so the steps fall on every distance from a start, the start itself
  // included. The range also covers times before the first start, 40, and after the last, 40 + 999
  // * 37 = 37003.
  for (int32_t t = 0; t < 1000 * 37 + 100; t += 5) {
    int expected = -1;
    for (int i = 0; i < 1000; ++i) {
      if (source.entries[3][static_cast<size_t>(i)].start_ms <= t) expected = i;
    }
    int64_t start = -1;
    ASSERT_EQ(source.find_entry(t, &start), expected) << t;
    if (expected >= 0) {
      EXPECT_EQ(start, source.entries[3][static_cast<size_t>(expected)].start_ms);
    }
  }
}

TEST(SubpictureSource, StartsBeyondTwoToThe31CompareByTheirLow32Bits) {
  DvdTitleSource source(0, nullptr);
  const int64_t big = (int64_t{1} << 32) + 1000;  // low 32 bits: 1000
  source.entries[0] = {{0, big}};
  int64_t start = 0;
  EXPECT_EQ(source.find_entry(999, &start), -1);
  EXPECT_EQ(source.find_entry(1000, &start), 0);
  EXPECT_EQ(start, 1000);
  source.entries[0] = {{0, int64_t{3} << 30}};  // 0xC0000000: negative as int32
  // -1073741824 is 0xC0000000 - 2^32, the stored start read as a signed value, so this time falls
  // exactly on it.
  EXPECT_EQ(source.find_entry(-1073741824, &start), 0);
}

TEST(SubpictureSource, FindEntryToTheTick) {
  DvdTitleSource source(0, nullptr);
  // Starts at 66.6, 67.0 and 67.6 ms, and at 1000 ms.
  source.entries[0] = {{0, 66, 54}, {2048, 67, 0}, {4096, 67, 54}, {6144, 1000, 0}};
  struct Case {
    int64_t ticks;
    int entry;
    int64_t elapsed;
  };
  // An entry's start is its milliseconds times 90 plus its third field: 66 * 90 + 54 = 5994 ticks.
  // At 6006 that unit has run for 12 ticks.
  const Case cases[] = {
      {5993, -1, 0},  // before the first start, within its millisecond
      {5994, 0, 0},   // on it
      {6006, 0, 12},  // frame 2 of 29.97 fps (66.73 ms): the unit at 67.0 is not due yet
      {6030, 1, 0},   // 67.0
      {6083, 1, 53},  // 67.59: the one at 67.6 is not due yet
      {6084, 2, 0},  {89999, 2, 89999 - 6084}, {90000, 3, 0}, {-90, -1, 0},
  };
  for (const Case& c : cases) {
    int64_t elapsed = -7;
    EXPECT_EQ(source.find_entry_at_ticks(c.ticks, &elapsed), c.entry) << c.ticks;
    if (c.entry >= 0) {
      EXPECT_EQ(elapsed, c.elapsed) << c.ticks;
    }
  }
  // The picture's own delays go to the tick too: a start delay of 500.6 ms (44 units).
  SubpictureImage image;
  image.start_delay_ms = 500;
  image.start_delay_ticks_past_ms = 56;
  image.duration_ms = kShownToTheEnd;
  EXPECT_FALSE(image.shown_at_ticks(500 * 90 + 55));
  EXPECT_TRUE(image.shown_at_ticks(500 * 90 + 56));
  // The duration counts from the unit's start, not from the end of the start delay, and its end is
  // exclusive: tick 90009 is shown, 90010 is not.
  image.set_duration_ticks(1000 * 90 + 10);
  EXPECT_TRUE(image.shown_at_ticks(1000 * 90 + 9));
  EXPECT_FALSE(image.shown_at_ticks(1000 * 90 + 10));
}

TEST(SubpictureSource, ChangingTheStreamDiscardsThePicture) {
  DvdTitleSource source(0, nullptr);
  // Entry numbers index the table of one substream, so a picture decoded as entry 3 of stream 0
  // must not pass for entry 3 of stream 1.
  source.image.decoded_entry = 3;
  source.select_substream(0x41);
  EXPECT_EQ(source.selected_substream(), 1);
  EXPECT_EQ(source.image.decoded_entry, -1);
}

TEST(SubpictureSource, ACloneReadsTheSameFilesOnItsOwn) {
  std::string dir = testing::temp_dir();
  testing::write_file(dir + "/a.vob", std::vector<uint8_t>{1, 2, 3});
  testing::write_file(dir + "/b.vob", std::vector<uint8_t>{4, 5});
  DvdTitleSource source(3, nullptr);
  ASSERT_TRUE(source.add_file(dir + "/a.vob"));
  ASSERT_TRUE(source.add_file(dir + "/b.vob"));
  source.entries[3] = {{0, 1000}, {2, 2000}};
  source.language_codes = {code("en")};
  source.palette[5] = 0x123456;
  source.video_width = 720;
  // Positions run through both files in the order they were added: a.vob holds 0 to 2, b.vob 3 and
  // 4, so the next byte read here is 5.
  ASSERT_EQ(source.seek(4, 0), 4);

  std::unique_ptr<DvdTitleSource> copy(static_cast<DvdTitleSource*>(source.clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->selected_substream(), 3);
  EXPECT_EQ(copy->entries[3].size(), 2u);
  EXPECT_EQ(copy->language_codes, source.language_codes);
  EXPECT_EQ(copy->palette[5], 0x123456u);
  EXPECT_EQ(copy->video_width, 720);
  EXPECT_EQ(copy->total_size(), 5);
  // Each reads at its own position: the copy from the start, the original where it was.
  EXPECT_EQ(copy->get_byte(), 1);
  EXPECT_EQ(source.get_byte(), 5);
  EXPECT_EQ(copy->get_byte(), 2);
  copy->entries[3].clear();
  EXPECT_EQ(source.entries[3].size(), 2u);
}

TEST(SubpictureSource, LanguageNames) {
  DvdTitleSource source(0, nullptr);
  source.language_codes = {code("en"), code("zz"), 0x2020};
  std::string name = "stale";
  EXPECT_TRUE(source.language_name(0, &name));
  EXPECT_EQ(name, "English");
  EXPECT_FALSE(source.language_name(1, &name));
  EXPECT_EQ(name, "");
  // Set again so that the empty name below proves that a failed lookup clears it, rather than
  // being left from the call before.
  name = "stale";
  EXPECT_FALSE(source.language_name(2, &name));  // two blanks find row 0: no name
  EXPECT_EQ(name, "");
  EXPECT_FALSE(source.language_name(3, &name));  // beyond the codes
  EXPECT_FALSE(source.language_name(-1, &name));
}

TEST(LanguageTable, EveryRowIsFoundAndTheTableIsSorted) {
  // Strict order also rules out duplicate codes. Row 0 is the answer for two blanks and for
  // unknown codes, so the loop starts at row 1.
  for (int row = 1; row < kLanguageCount; ++row) {
    EXPECT_LT(kLanguageTable[row - 1].code, kLanguageTable[row].code) << row;
    EXPECT_EQ(find_language(kLanguageTable[row].code), row) << kLanguageTable[row].name;
  }
  EXPECT_EQ(find_language(0x2020), 0);
  EXPECT_EQ(find_language(0), 0);
  EXPECT_EQ(find_language(0xFFFF), 0);
  EXPECT_EQ(find_language(code("zz")), 0);
}

TEST(LanguageTable, NamesAsTheFilterShowsThem) {
  const std::pair<const char*, const char*> rows[] = {
      {"aa", "Afar"},         {"de", "Deutsch"}, {"fi", "Finish"},          {"fr", "Francais"},
      {"in", "Indonesian"},   {"iw", "Hebrew"},  {"ji", "Yiddish"},         {"lv", "Latvian, Lettish"},
      {"om", "(Afan) Oromo"}, {"zu", "Zulu"},    {"bn", "Bengali; Bangla"}, {"sv", "Svenska"}};
  for (const auto& [letters, name] : rows) {
    int row = find_language(code(letters));
    ASSERT_GT(row, 0) << letters;
    EXPECT_STREQ(kLanguageTable[row].name, name);
  }
  EXPECT_EQ(kLanguageTable[kLanguageCount - 1].code, code("zu"));
}

}  // namespace
}  // namespace norvix
