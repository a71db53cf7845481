// VobSub pairs made by ffmpeg, mkvmerge and mkvextract from the project's titles
// (make-vobsub-fixtures.sh), and copies edited as users edit them: every unit read by our
// source against ffmpeg's vobsub demuxer and libavcodec's decoder (times, packs, pictures,
// durations, forced flags), and against the title's own VOB units.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "source/vobsub/vobsub_source.h"
#include "source/dvd/dvd_title_source.h"
#include "tests/oracle/oracle_units.h"

namespace norvix {
namespace {

using testing::expect_same_pixels;
using testing::OracleUnit;
using testing::run_oracle;

std::string fixture(const std::string& name) { return std::string(NORVIX_FIXTURE_DIR) + "/vobsub/" + name; }

// Where a title's timeline starts in its raw time stamps, as make-vobsub-fixtures.sh found it.
int64_t title_start_ms(const std::string& title) {
  std::ifstream in(fixture("start_ms.txt"));
  std::string name;
  int64_t ms = 0;
  while (in >> name >> ms) {
    if (name == title) return ms;
  }
  ADD_FAILURE() << "no start of " << title;
  return 0;
}

std::unique_ptr<VobSubSource> open_pair(const std::string& idx) {
  const VobSubPair pair{idx, idx.substr(0, idx.size() - 4) + ".sub"};
  Result<std::unique_ptr<VobSubSource>> source = VobSubSource::open(pair, 0, nullptr);
  EXPECT_TRUE(source.ok()) << source.error().message();
  return source.ok() ? std::move(*source) : nullptr;
}

// Our units of the pair's one stream against the oracle's. ffmpeg ignores time offset: (and
// forced subs:), so our starts are its own plus the offset; `starts`, when given, are the
// times to expect instead of ffmpeg's.
void compare_pair(const std::string& idx, int64_t time_offset_ms, const std::vector<int64_t>& starts = {}) {
  SCOPED_TRACE(idx);
  const std::vector<OracleUnit> oracle = run_oracle({idx});
  ASSERT_FALSE(oracle.empty());
  std::unique_ptr<VobSubSource> source = open_pair(idx);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->index().time_offset_ms, time_offset_ms);
  const std::vector<SubpictureEntry>& entries = source->entries[static_cast<size_t>(source->selected_substream())];
  ASSERT_EQ(entries.size(), oracle.size());
  ASSERT_TRUE(starts.empty() || starts.size() == oracle.size());
  for (size_t i = 0; i < oracle.size(); ++i) {
    SCOPED_TRACE("unit " + std::to_string(i));
    const OracleUnit& expected = oracle[i];
    EXPECT_EQ(expected.substream, source->selected_substream());
    EXPECT_EQ(entries[i].position, expected.pack);
    EXPECT_EQ(entries[i].start_ms, starts.empty() ? expected.pts / 90 + time_offset_ms : starts[i]);
    ASSERT_TRUE(source->decode(static_cast<int>(i)));
    EXPECT_EQ(source->image.forced, expected.forced);
    EXPECT_NEAR(source->image.start_delay_ms, expected.start_ms, 1);
    EXPECT_NEAR(source->image.duration_ms, expected.end_ms, 1);
    expect_same_pixels(source->image, expected);
  }
}

TEST(VobSubOracle, PairsMadeByMkvextractMatchLibavcodec) {
  for (const char* name : {"pal/en.idx", "pal/de.idx", "forced/en.idx"}) compare_pair(fixture(name), 0);
}

// Delays add up, as mkvmerge reads them; ffmpeg's vobsub demuxer lets each delay replace the
// one before, so the times of that pair are mkvmerge's.
TEST(VobSubOracle, EditedPairsMatchLibavcodec) {
  std::vector<int64_t> mkvmerge_starts;
  std::ifstream in(fixture("edited/delay_ms.txt"));
  for (int64_t ms = 0; in >> ms;) mkvmerge_starts.push_back(ms);
  compare_pair(fixture("edited/delay.idx"), 0, mkvmerge_starts);
  compare_pair(fixture("edited/settings.idx"), 300);
}

TEST(VobSubOracle, DelaysAndTheTimeOffsetMoveTheUnitsOfTheExtractedPair) {
  std::unique_ptr<VobSubSource> plain = open_pair(fixture("pal/en.idx"));
  std::unique_ptr<VobSubSource> delayed = open_pair(fixture("edited/delay.idx"));
  std::unique_ptr<VobSubSource> settings = open_pair(fixture("edited/settings.idx"));
  ASSERT_TRUE(plain && delayed && settings);
  const std::vector<SubpictureEntry>& a = plain->entries[0];
  const std::vector<SubpictureEntry>& b = delayed->entries[0];
  const std::vector<SubpictureEntry>& c = settings->entries[0];
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  ASSERT_EQ(c.size(), 3u);
  // +1000 after the first unit, -500 after the second: cumulative.
  EXPECT_EQ(b[0].start_ms, a[0].start_ms);
  EXPECT_EQ(b[1].start_ms, a[1].start_ms + 1000);
  EXPECT_EQ(b[2].start_ms, a[2].start_ms + 500);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(c[i].start_ms, a[i].start_ms + 300);
  const DrawingSettings wanted = *settings->initial_settings();
  EXPECT_TRUE(wanted.forced_only);
  EXPECT_TRUE(wanted.use_custom_colors);
  EXPECT_EQ(wanted.transparent_color, 0);
  EXPECT_EQ(wanted.custom_colors, (std::array<uint32_t, 4>{0x000000, 0xFF0000, 0x00FF00, 0x0000FF}));
  EXPECT_EQ(wanted.offset_x, 10);
  EXPECT_EQ(wanted.offset_y, -20);
  EXPECT_FALSE(plain->initial_settings()->forced_only);
}

// The units of the pair are the title's own units, byte for byte, at the same times once the
// title's start is taken off (ffmpeg -copyts keeps the raw time stamps).
TEST(VobSubOracle, TheExtractedUnitsAreTheTitlesUnits) {
  const std::string folder = std::string(NORVIX_FIXTURE_DIR) + "/variants/ffmpeg-pal/VIDEO_TS/";
  DvdTitleSource title(0, nullptr);
  ASSERT_TRUE(title.add_file(folder + "VTS_01_1.VOB"));
  ASSERT_TRUE(title.read_ifo(folder + "VTS_01_0.IFO"));
  const int64_t start = title_start_ms("pal");
  ASSERT_TRUE(title.create_index(::testing::TempDir() + "/pal_title.idx"));
  const char* pairs[] = {"pal/en.idx", "pal/de.idx"};
  for (int language = 0; language < 2; ++language) {
    SCOPED_TRACE(pairs[language]);
    std::unique_ptr<VobSubSource> pair = open_pair(fixture(pairs[language]));
    ASSERT_NE(pair, nullptr);
    title.select_substream(language);
    const std::vector<SubpictureEntry>& ours = pair->entries[0];
    ASSERT_EQ(ours.size(), title.entries[static_cast<size_t>(language)].size());
    for (size_t i = 0; i < ours.size(); ++i) {
      Result<std::vector<uint8_t>> from_pair = pair->read_unit(static_cast<int>(i));
      Result<std::vector<uint8_t>> from_title = title.read_unit(static_cast<int>(i));
      ASSERT_TRUE(from_pair.ok() && from_title.ok());
      EXPECT_EQ(*from_pair, *from_title) << "unit " << i;
      EXPECT_EQ(ours[i].start_ms - start, title.entries[static_cast<size_t>(language)][i].start_ms) << "unit " << i;
    }
  }
}

}  // namespace
}  // namespace norvix
