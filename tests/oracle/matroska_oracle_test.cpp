// Matroska files of the sample title made by ffmpeg and mkvmerge (make-mkv-fixtures.sh), read
// by us and by libavformat's matroska demuxer with libavcodec's DVD subtitle decoder: the same
// units at the same times, the same pictures, forced flags and display times; and the units are
// byte for byte those of the VOB files they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "source/matroska/matroska_source.h"
#include "source/dvd/dvd_title_source.h"
#include "tests/oracle/oracle_units.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {

using testing::OracleUnit;

std::string mkv_fixture(const std::string& name) { return std::string(NORVIX_FIXTURE_DIR) + "/mkv/" + name; }

std::unique_ptr<MatroskaSource> open_fixture(const std::string& name) {
  Result<std::unique_ptr<MatroskaSource>> opened = MatroskaSource::open(mkv_fixture(name), 0, nullptr);
  EXPECT_TRUE(opened.ok()) << opened.error().message();
  return opened.ok() ? std::move(*opened) : nullptr;
}

// The oracle's units of each subtitle stream, streams in file order (which is track order).
std::vector<std::vector<OracleUnit>> oracle_tracks(const std::string& path) {
  std::map<int, std::vector<OracleUnit>> by_index;
  for (const OracleUnit& u : testing::run_oracle({path})) by_index[u.substream].push_back(u);
  std::vector<std::vector<OracleUnit>> tracks;
  for (auto& [index, units] : by_index) tracks.push_back(std::move(units));
  return tracks;
}

void compare_with_oracle(const std::string& name) {
  SCOPED_TRACE(name);
  std::unique_ptr<MatroskaSource> source = open_fixture(name);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->load_status().ok()) << source->load_status().error().message();
  const std::vector<std::vector<OracleUnit>> tracks = oracle_tracks(mkv_fixture(name));
  ASSERT_EQ(tracks.size(), source->tracks().size());
  for (size_t k = 0; k < tracks.size(); ++k) {
    SCOPED_TRACE("track " + std::to_string(k));
    source->select_substream(static_cast<int>(k));
    const std::vector<SubpictureEntry>& entries = source->entries[k];
    ASSERT_EQ(entries.size(), tracks[k].size());
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE("unit " + std::to_string(i));
      const OracleUnit& expected = tracks[k][i];
      EXPECT_EQ(entries[i].start_ms * 90, expected.pts);  // the files count milliseconds
      ASSERT_TRUE(source->decode(static_cast<int>(i)));
      const SubpictureImage& image = source->image;
      EXPECT_EQ(image.forced, expected.forced);
      EXPECT_NEAR(image.start_delay_ms, expected.start_ms, 1);
      if (expected.end_ms != 0) {
        EXPECT_NEAR(image.duration_ms, expected.end_ms, 1);
      } else if (i + 1 < entries.size()) {
        EXPECT_EQ(image.duration_ms, entries[i + 1].start_ms - entries[i].start_ms);
      }
      testing::expect_same_pixels(image, expected);
    }
  }
}

TEST(MatroskaOracle, FfmpegPlainFramesMatchLibavcodec) { compare_with_oracle("plain.mks"); }
TEST(MatroskaOracle, MkvmergeZlibFramesMatchLibavcodec) { compare_with_oracle("zlib.mks"); }
TEST(MatroskaOracle, MkvmergeStoredFramesMatchLibavcodec) { compare_with_oracle("stored.mks"); }
TEST(MatroskaOracle, SubtitlesBesideVideoMatchLibavcodec) { compare_with_oracle("video.mkv"); }
TEST(MatroskaOracle, ForcedUnitsMatchLibavcodec) { compare_with_oracle("forced.mks"); }
TEST(MatroskaOracle, PatchedControlSequencesMatchLibavcodec) { compare_with_oracle("patched.mks"); }

// Every unit of every track is the unit of the VOB substream it came from, whatever the
// container did to it (zlib, BlockGroups) on the way.
TEST(MatroskaOracle, UnitsAreTheVobsUnitsByteForByte) {
  const std::string dvd = testing::sample_dvd_dir() + "/VIDEO_TS";
  const std::vector<std::string> vobs = {dvd + "/VTS_01_1.VOB", dvd + "/VTS_01_2.VOB", dvd + "/VTS_01_3.VOB"};
  DvdTitleSource vob(0, nullptr);
  for (const std::string& f : vobs) ASSERT_TRUE(vob.add_file(f));
  ASSERT_TRUE(vob.read_ifo(dvd + "/VTS_01_0.IFO"));
  ASSERT_TRUE(vob.create_index(testing::temp_dir() + "/title.idx"));
  // ffmpeg orders the tracks as the substreams first appear in the VOB.
  std::vector<int> substreams;
  for (const OracleUnit& u : testing::run_oracle(vobs)) {
    if (std::find(substreams.begin(), substreams.end(), u.substream - 0x20) == substreams.end()) {
      substreams.push_back(u.substream - 0x20);
    }
  }
  for (const char* name : {"plain.mks", "zlib.mks", "video.mkv"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<MatroskaSource> mkv = open_fixture(name);
    ASSERT_NE(mkv, nullptr);
    ASSERT_EQ(mkv->tracks().size(), substreams.size());
    for (size_t k = 0; k < substreams.size(); ++k) {
      mkv->select_substream(static_cast<int>(k));
      vob.select_substream(substreams[k]);
      const size_t count = vob.entries[static_cast<size_t>(substreams[k])].size();
      ASSERT_EQ(mkv->entries[k].size(), count);
      for (size_t n = 0; n < count; ++n) {
        Result<std::vector<uint8_t>> ours = mkv->read_unit(static_cast<int>(n));
        Result<std::vector<uint8_t>> theirs = vob.read_unit(static_cast<int>(n));
        ASSERT_TRUE(ours.ok()) << ours.error().message();
        ASSERT_TRUE(theirs.ok());
        EXPECT_EQ(*ours, *theirs) << "track " << k << " unit " << n;
      }
    }
  }
}

}  // namespace
}  // namespace norvix
