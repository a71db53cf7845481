// The language list's lines: name, code, units and forced units of each language, and the
// tracks of one language in a Matroska file told apart by their number and name.
#include "source/matroska/matroska_ids.h"
#include "source/matroska/matroska_source.h"
#include "tests/support/ebml_builder.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/language_list.h"

namespace norvix::testing {
namespace {
using namespace ui;
namespace mk = norvix::matroska;

class LanguageListTest : public DialogFixture {};

// One track's block of `unit` at `ms`.
Bytes block_at(uint64_t track, int16_t ms, const Bytes& unit) { return simple_block(track, ms, 0x80, unit); }

TEST_F(LanguageListTest, AMatroskaFileShowsCountsAndTellsApartTracksOfOneLanguage) {
  fresh_folder();
  // Two German tracks (the full one and one of forced subtitles, with an ordinary unit among
  // them) and a French one between them, in a file order that is not the track numbers' order.
  TrackSpec full;
  full.number = 1;
  full.language = "ger";
  full.name = "Vollständig";
  TrackSpec french;
  french.number = 2;
  french.language = "fre";
  TrackSpec forced;
  forced.number = 5;
  forced.language = "ger";
  forced.name = "Nur erzwungen";
  const Bytes plain = two_by_four_unit().build();
  const Bytes forced_unit = two_by_four_unit().command({0x00}).build();  // forced start
  const std::string mkv = folder + "/Film.mkv";
  write_file(
      mkv,
      join({ebml_header(),
            element(mk::kSegment,
                    join({element(mk::kTracks, join({track_entry(full), track_entry(forced), track_entry(french)})),
                          element(mk::kCluster,
                                  join({uint_element(mk::kClusterTimestamp, 1000), block_at(1, 0, plain),
                                        block_at(5, 0, forced_unit), block_at(2, 0, plain), block_at(1, 2000, plain),
                                        block_at(5, 2000, plain), block_at(5, 4000, forced_unit)}))}))}));
  Result<std::unique_ptr<MatroskaSource>> source = MatroskaSource::open(mkv, 0);
  ASSERT_TRUE(source.ok()) << source.error().message();
  fill_language_list(**source, &view);
  EXPECT_EQ(view.control(kLanguageList).items,
            (std::vector<std::string>{"Deutsch (de), track 1 \"Vollständig\" \xE2\x80\x94 2",
                                      "Deutsch (de), track 5 \"Nur erzwungen\" \xE2\x80\x94 3, 2 forced",
                                      "Francais (fr) \xE2\x80\x94 1"}));
}

TEST_F(LanguageListTest, CountingLeavesTheSourceAsItWas) {
  fresh_folder();
  TrackSpec german;
  german.language = "ger";
  const Bytes forced_unit = two_by_four_unit().command({0x00}).build();
  const std::string mkv = folder + "/Film.mkv";
  write_file(mkv, join({ebml_header(),
                        element(mk::kSegment, join({element(mk::kTracks, track_entry(german)),
                                                    element(mk::kCluster, join({uint_element(mk::kClusterTimestamp, 0),
                                                                                block_at(1, 0, forced_unit),
                                                                                block_at(1, 500, forced_unit)}))}))}));
  Result<std::unique_ptr<MatroskaSource>> opened = MatroskaSource::open(mkv, 0);
  ASSERT_TRUE(opened.ok());
  MatroskaSource& source = **opened;
  ASSERT_TRUE(source.decode(1).ok());
  const std::vector<LanguageUnits> counts = count_language_units(source);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].units, 2u);
  EXPECT_EQ(counts[0].forced, 2u);
  EXPECT_EQ(source.image.decoded_entry, 1) << "the source's picture is its own";
  EXPECT_EQ(source.selected_substream(), 0);
}

TEST_F(LanguageListTest, LanguagesWithoutANameShowTheirCodeOrTheirSubstream) {
  DvdTitleSource source(2, nullptr);
  // English, a code the table lacks, German, and two blanks (no letters: no code at all).
  source.language_codes = {0x656E, 0x7A7A, 0x6465, 0x2020};
  source.entries[0].resize(412);
  view.list_add(kLanguageList, "stale");
  fill_language_list(source, &view);
  EXPECT_EQ(view.control(kLanguageList).items,
            (std::vector<std::string>{"English (en) \xE2\x80\x94 412", "zz \xE2\x80\x94 0",
                                      "Deutsch (de) \xE2\x80\x94 0", "Substream 3 \xE2\x80\x94 0"}));
  EXPECT_EQ(view.list_selection(kLanguageList), 2);

  DvdTitleSource empty(5, nullptr);
  fill_language_list(empty, &view);
  EXPECT_TRUE(view.control(kLanguageList).items.empty());
  EXPECT_EQ(view.list_selection(kLanguageList), -1);
}

}  // namespace
}  // namespace norvix::testing
