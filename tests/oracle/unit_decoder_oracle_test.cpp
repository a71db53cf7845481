// Every unit of every stream of the sample DVD, decoded by us and by libavcodec's DVD subtitle
// decoder (through the dvdsub_oracle helper), must give the same rectangle, pixels and
// duration; the colours must be the ones the DVD was authored with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "tests/oracle/oracle_units.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {

using testing::expect_same_pixels;
using testing::OracleUnit;
using testing::run_oracle;

nlohmann::json read_manifest(const std::string& dvd) {
  std::ifstream in(dvd + "/manifest.json");
  return nlohmann::json::parse(in, nullptr, false);
}

using UnitsBySubstream = std::map<int, std::vector<const OracleUnit*>>;

// Points into `oracle`, which must outlive the result.
UnitsBySubstream units_by_substream(const std::vector<OracleUnit>& oracle) {
  UnitsBySubstream by_substream;
  for (const OracleUnit& u : oracle) by_substream[u.substream - 0x20].push_back(&u);
  return by_substream;
}

// Decodes every unit the oracle found, substream by substream, from the pack it found it in, and
// hands each to `check` with its substream and number.
void for_each_unit(SubpictureSource& source, const UnitsBySubstream& by_substream,
                   const std::function<void(int, size_t, const OracleUnit&, const SubpictureImage&)>& check) {
  for (const auto& [substream, units] : by_substream) {
    SCOPED_TRACE("substream " + std::to_string(substream));
    source.select_substream(substream);
    const std::vector<SubpictureEntry>& entries = source.entries[static_cast<size_t>(substream)];
    ASSERT_EQ(entries.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE("unit " + std::to_string(i));
      ASSERT_EQ(entries[i].position, units[i]->pack);
      ASSERT_TRUE(source.decode(static_cast<int>(i)));
      check(substream, i, *units[i], source.image);
    }
  }
}

// Decodes every unit of the title set through our source and compares it with the oracle.
void compare_title(const std::string& dvd, const char* files_key, const char* ifo_key) {
  const nlohmann::json manifest = read_manifest(dvd);
  ASSERT_FALSE(manifest.is_discarded()) << "no sample DVD manifest in " << dvd;
  std::vector<std::string> files;
  for (const auto& name : manifest[files_key]) files.push_back(dvd + "/" + name.get<std::string>());

  const std::vector<OracleUnit> oracle = run_oracle(files);
  const UnitsBySubstream by_substream = units_by_substream(oracle);
  ASSERT_EQ(by_substream.size(), manifest["streams"].size()) << "the oracle decoded every stream";

  DvdTitleSource source(0, nullptr);
  for (const std::string& f : files) ASSERT_TRUE(source.add_file(f));
  ASSERT_TRUE(source.read_ifo(dvd + "/" + manifest[ifo_key].get<std::string>()).ok() &&
              source.read_video_format().ok());
  ASSERT_TRUE(source.create_index(testing::temp_dir() + "/title.idx"));

  const auto authored_units = [&](int substream) -> const nlohmann::json& {
    char key[8];
    std::snprintf(key, sizeof key, "0x%02x", 0x20 + substream);
    return manifest["units"][key];
  };
  for (const auto& [substream, units] : by_substream) ASSERT_EQ(authored_units(substream).size(), units.size());
  for_each_unit(source, by_substream,
                [&](int substream, size_t i, const OracleUnit& expected, const SubpictureImage& image) {
                  const nlohmann::json& authored = authored_units(substream);
                  EXPECT_NEAR(image.duration_ms, expected.end_ms - expected.start_ms, 1);
                  for (int v = 0; v < 4; ++v) {
                    const uint8_t color = image.colors[static_cast<size_t>(v)];
                    EXPECT_EQ(color & 0x0F, authored[i]["palette_index"][v].get<int>()) << "value " << v;
                    EXPECT_EQ(color >> 4, authored[i]["contrast"][v].get<int>()) << "value " << v;
                  }
                  expect_same_pixels(image, expected);
                });
}

TEST(UnitDecoderOracle, SampleTitleMatchesLibavcodec) { compare_title(testing::sample_dvd_dir(), "vob_files", "ifo"); }

TEST(UnitDecoderOracle, TitleCutInsidePacksMatchesLibavcodec) {
  compare_title(testing::sample_dvd_dir(), "midpack_vob_files", "midpack_ifo");
}

// Units as other tools write them (make-unit-fixtures.sh), timed as a player times them:
// libavcodec's start and end display times and forced flags against ours, and the pictures.
// An end of 0 from libavcodec is a unit that nothing stops: ours lasts until the next unit of
// its substream starts, or to the end.
void compare_timing(const std::vector<std::string>& files) {
  const std::vector<OracleUnit> oracle = run_oracle(files);
  ASSERT_FALSE(oracle.empty());
  const UnitsBySubstream by_substream = units_by_substream(oracle);

  DvdTitleSource source(0, nullptr);
  for (const std::string& f : files) ASSERT_TRUE(source.add_file(f));
  // No IFO comes with these files: one unnamed language per substream, so that the index
  // (which refuses subpictures without languages) is made.
  source.language_codes.assign(static_cast<size_t>(by_substream.rbegin()->first + 1), 0);
  ASSERT_TRUE(source.create_index(testing::temp_dir() + "/units.idx"));
  for_each_unit(source, by_substream,
                [&](int substream, size_t i, const OracleUnit& expected, const SubpictureImage& image) {
                  const std::vector<SubpictureEntry>& entries = source.entries[static_cast<size_t>(substream)];
                  EXPECT_EQ(image.forced, expected.forced);
                  EXPECT_NEAR(image.start_delay_ms, expected.start_ms, 1);
                  if (expected.end_ms != 0) {
                    EXPECT_NEAR(image.duration_ms, expected.end_ms, 1);
                  } else if (i + 1 < entries.size()) {
                    EXPECT_EQ(image.duration_ms, entries[i + 1].start_ms - entries[i].start_ms);
                  } else {
                    // The last unit without a stop lasts to the end of the title.
                    EXPECT_TRUE(image.lasts_to_title_end);
                    EXPECT_EQ(image.duration_ms, floor_ms(source.title_end_ticks - entries[i].start_ticks()));
                  }
                  expect_same_pixels(image, expected);
                });
}

std::string unit_fixture(const char* name) { return std::string(NORVIX_FIXTURE_DIR) + "/units/" + name; }

TEST(UnitDecoderOracle, SpumuxForcedUnitsMatchLibavcodec) { compare_timing({unit_fixture("forced.mpg")}); }

TEST(UnitDecoderOracle, FfmpegEncodedUnitsMatchLibavcodec) { compare_timing({unit_fixture("ffmpeg.mpg")}); }

TEST(UnitDecoderOracle, PatchedControlSequencesMatchLibavcodec) { compare_timing({unit_fixture("patched.VOB")}); }

}  // namespace
}  // namespace norvix
