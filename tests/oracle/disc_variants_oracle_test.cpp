// Title sets made the ways other discs are made (scripts/make-disc-variants.sh): every unit of
// every substream, and every language through the title's stream map, decoded by us and by
// libavcodec must give the same pictures and durations, at the times a player shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "source/dvd/dvd_title_source.h"
#include "tests/oracle/oracle_units.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {

using testing::OracleUnit;

std::string variants_dir() { return (std::filesystem::path(NORVIX_FIXTURE_DIR) / "variants").string(); }

nlohmann::json read_json(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

class DiscVariant : public ::testing::TestWithParam<std::string> {};

TEST_P(DiscVariant, EveryUnitOfEveryLanguageMatchesLibavcodec) {
  const std::string dir = variants_dir() + "/" + GetParam();
  const nlohmann::json manifest = read_json(dir + "/manifest.json");
  ASSERT_FALSE(manifest.is_discarded()) << "no manifest in " << dir;
  std::vector<std::string> files;
  for (const auto& name : manifest["vob_files"]) files.push_back(dir + "/" + name.get<std::string>());

  DvdTitleSource source(0, nullptr);
  for (const std::string& f : files) ASSERT_TRUE(source.add_file(f));
  const Status ifo = source.read_ifo(dir + "/" + manifest["ifo"].get<std::string>());
  ASSERT_TRUE(ifo.ok()) << ifo.error().message();
  ASSERT_TRUE(source.read_video_format().ok());
  EXPECT_EQ(source.video_width, manifest["video"]["width"].get<int>());
  EXPECT_EQ(source.video_height, manifest["video"]["height"].get<int>());
  EXPECT_NEAR(source.frame_rate, manifest["video"]["fps"].get<double>(), 0.01);
  const std::string index = testing::temp_dir() + "/VTS_01_1.idx";
  const Status indexed = source.create_index(index);
  ASSERT_TRUE(indexed.ok()) << indexed.error().message();

  // The languages, their names and the substreams the stream map gives them.
  const nlohmann::json& languages = manifest["languages"];
  ASSERT_EQ(source.language_codes.size(), languages.size());
  for (size_t k = 0; k < languages.size(); ++k) {
    const std::string lang = languages[k]["lang"];
    EXPECT_EQ(source.language_codes[k], (lang[0] << 8) | lang[1]);
    EXPECT_STREQ(source.language_text(static_cast<int>(k)), languages[k]["name"].get<std::string>().c_str());
    EXPECT_EQ(source.substream_of_language(static_cast<int>(k)), languages[k]["substream"].get<int>()) << lang;
  }

  std::map<int, std::vector<OracleUnit>> oracle;
  for (const OracleUnit& u : testing::run_oracle(files)) oracle[u.substream].push_back(u);
  const nlohmann::json& authored = manifest["units"];
  ASSERT_EQ(oracle.size(), authored.size()) << "the oracle decoded every substream";
  // Without a clock reset the oracle's time stamps differ from our times by one constant: the
  // first time stamp of the title is our time 0.
  const OracleUnit& first = oracle.begin()->second.front();
  const int64_t first_ms = source.entries[static_cast<size_t>(first.substream - 0x20)].front().start_ms;

  for (const auto& [id, units] : oracle) {
    SCOPED_TRACE("substream " + std::to_string(id - 0x20));
    char key[8];
    std::snprintf(key, sizeof key, "0x%02x", id);
    const nlohmann::json& expected_times = authored[key];
    source.select_substream(id - 0x20);
    const std::vector<SubpictureEntry>& entries = source.entries[static_cast<size_t>(id - 0x20)];
    ASSERT_EQ(entries.size(), units.size());
    ASSERT_EQ(expected_times.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE("unit " + std::to_string(i));
      const OracleUnit& expected = units[i];
      ASSERT_EQ(entries[i].position, expected.pack);
      ASSERT_TRUE(source.decode(static_cast<int>(i)));
      testing::expect_same_pixels(source.image, expected);
      EXPECT_NEAR(source.image.duration_ms, expected.end_ms - expected.start_ms, 1);
      if (manifest["times_from_title_start"].get<bool>()) {
        // On the title's timeline, cells played one after the other: the authored times.
        EXPECT_NEAR(static_cast<double>(entries[i].start_ms), expected_times[i]["start_ms"].get<double>(), 1.0);
      } else {
        EXPECT_NEAR(static_cast<double>(entries[i].start_ms - first_ms), (expected.pts - first.pts) / 90.0, 1.0);
      }
    }
  }

  // Where the manifest knows the disc's own times to the tick (the NTSC titles of several
  // cells): the title played from its first cell gives each unit exactly that time, in every
  // cell after a clock reset, with no drift.
  if (manifest.contains("start_ticks")) {
    ASSERT_TRUE(source.play_title(1).ok());
    for (const auto& [key, ticks] : manifest["start_ticks"].items()) {
      SCOPED_TRACE("substream " + key);
      const std::vector<SubpictureEntry>& played = source.entries[std::stoul(key, nullptr, 16) - 0x20];
      ASSERT_EQ(played.size(), ticks.size());
      for (size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i].start_ticks(), ticks[i].get<int64_t>()) << i;
    }
  }

  // The index written loads back over the same files and gives each language its substream.
  DvdTitleSource loaded(0, nullptr);
  for (const std::string& f : files) ASSERT_TRUE(loaded.add_file(f));
  ASSERT_TRUE(loaded.read_ifo(dir + "/" + manifest["ifo"].get<std::string>()).ok() && loaded.read_video_format().ok());
  const Status reloaded = loaded.load_index(index);
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
  for (const auto& [id, units] : oracle) EXPECT_EQ(loaded.entries[static_cast<size_t>(id - 0x20)].size(), units.size());
}

INSTANTIATE_TEST_SUITE_P(Titles, DiscVariant,
                         ::testing::Values("ffmpeg-pal", "ffmpeg-ntsc", "wide", "cells", "ntsc-cells", "film-cells"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace norvix
