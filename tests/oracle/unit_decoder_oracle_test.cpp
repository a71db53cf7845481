// Every unit of every stream of the sample DVD, decoded by us and by libavcodec's DVD subtitle
// decoder (through the dvdsub_oracle helper), must give the same rectangle, pixels and
// duration; the colours must be the ones the DVD was authored with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "source/subpicture_source.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {

struct OracleUnit {
  int substream = 0;
  int64_t pack = 0;
  int64_t pts = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool forced = false;
  std::string pixels;  // w * h digits
};

// Runs the oracle over the files and parses its records.
std::vector<OracleUnit> run_oracle(const std::vector<std::string>& files) {
  std::string command = NORVIX_DVDSUB_ORACLE;
  for (const std::string& f : files) command += " '" + f + "'";
  std::vector<OracleUnit> units;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return units;
  std::string text;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    EXPECT_EQ(word, "unit");
    OracleUnit u;
    in >> u.substream >> u.pack >> u.pts >> u.start_ms >> u.end_ms >> u.x >> u.y >> u.w >> u.h >> u.forced;
    if (u.w > 0 && u.h > 0) in >> u.pixels;
    units.push_back(u);
  }
  return units;
}

// The oracle crops borders that are transparent (contrast 0): its rectangle lies within ours,
// its pixels are ours, and what it cut away is transparent with us too.
void expect_same_pixels(const SubpictureImage& image, const OracleUnit& expected) {
  EXPECT_GE(expected.x, image.left);
  EXPECT_GE(expected.y, image.top);
  EXPECT_LE(expected.x + expected.w, image.right);
  EXPECT_LE(expected.y + expected.h, image.bottom);
  if (expected.pixels.size() != static_cast<size_t>(expected.w) * static_cast<size_t>(expected.h)) {
    ADD_FAILURE() << "the oracle's bitmap has " << expected.pixels.size() << " pixels for " << expected.w << " x " << expected.h;
    return;
  }
  const int width = image.width();
  int differing = 0;
  int opaque_outside = 0;
  for (int y = image.top; y < image.bottom; ++y) {
    for (int x = image.left; x < image.right; ++x) {
      const uint8_t ours = image.pixels[static_cast<size_t>((y - image.top) * width + (x - image.left))];
      const bool inside = x >= expected.x && x < expected.x + expected.w && y >= expected.y &&
                          y < expected.y + expected.h;
      if (inside) {
        const char theirs = expected.pixels[static_cast<size_t>((y - expected.y) * expected.w + (x - expected.x))];
        differing += ours != theirs - '0';
      } else {
        opaque_outside += (image.colors[ours] >> 4) != 0;
      }
    }
  }
  EXPECT_EQ(differing, 0) << "pixels that differ from the oracle's";
  EXPECT_EQ(opaque_outside, 0) << "visible pixels outside the oracle's rectangle";
}

nlohmann::json read_manifest(const std::string& dvd) {
  std::ifstream in(dvd + "/manifest.json");
  return nlohmann::json::parse(in, nullptr, false);
}

// Decodes every unit of the title set through our source and compares it with the oracle.
void compare_title(const std::string& dvd, const char* files_key, const char* ifo_key) {
  const nlohmann::json manifest = read_manifest(dvd);
  ASSERT_FALSE(manifest.is_discarded()) << "no sample DVD manifest in " << dvd;
  std::vector<std::string> files;
  for (const auto& name : manifest[files_key]) files.push_back(dvd + "/" + name.get<std::string>());

  const std::vector<OracleUnit> oracle = run_oracle(files);
  std::map<int, std::vector<const OracleUnit*>> by_stream;
  for (const OracleUnit& u : oracle) by_stream[u.substream - 0x20].push_back(&u);
  ASSERT_EQ(by_stream.size(), manifest["streams"].size()) << "the oracle decoded every stream";

  SubpictureSource source(0, nullptr);
  for (const std::string& f : files) ASSERT_TRUE(source.add_file(f));
  ASSERT_TRUE(source.read_ifo(dvd + "/" + manifest[ifo_key].get<std::string>()));
  ASSERT_TRUE(source.create_index(testing::temp_dir() + "/title.idx"));

  for (const auto& [stream, units] : by_stream) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    char key[8];
    std::snprintf(key, sizeof key, "0x%02x", 0x20 + stream);
    const nlohmann::json& authored = manifest["units"][key];
    source.select_stream(stream);
    const std::vector<SubpictureEntry>& entries = source.entries[static_cast<size_t>(stream)];
    ASSERT_EQ(entries.size(), units.size());
    ASSERT_EQ(authored.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE("unit " + std::to_string(i));
      const OracleUnit& expected = *units[i];
      ASSERT_EQ(entries[i].position, expected.pack);
      ASSERT_TRUE(source.decode(static_cast<int>(i)));
      const SubpictureImage& image = source.image;

      EXPECT_NEAR(image.duration_ms, expected.end_ms - expected.start_ms, 1);
      for (int v = 0; v < 4; ++v) {
        const uint8_t color = image.colors[static_cast<size_t>(v)];
        EXPECT_EQ(color & 0x0F, authored[i]["palette_index"][v].get<int>()) << "value " << v;
        EXPECT_EQ(color >> 4, authored[i]["contrast"][v].get<int>()) << "value " << v;
      }
      expect_same_pixels(image, expected);
    }
  }
}

TEST(UnitDecoderOracle, SampleTitleMatchesLibavcodec) {
  compare_title(testing::sample_dvd_dir(), "vob_files", "ifo");
}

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
  std::map<int, std::vector<const OracleUnit*>> by_stream;
  for (const OracleUnit& u : oracle) by_stream[u.substream - 0x20].push_back(&u);

  SubpictureSource source(0, nullptr);
  for (const std::string& f : files) ASSERT_TRUE(source.add_file(f));
  // No IFO comes with these files: one unnamed language per substream, so that the index
  // (which refuses subpictures without languages) is made.
  source.language_codes.assign(static_cast<size_t>(by_stream.rbegin()->first + 1), 0);
  ASSERT_TRUE(source.create_index(testing::temp_dir() + "/units.idx"));
  for (const auto& [stream, units] : by_stream) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    source.select_stream(stream);
    const std::vector<SubpictureEntry>& entries = source.entries[static_cast<size_t>(stream)];
    ASSERT_EQ(entries.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE("unit " + std::to_string(i));
      const OracleUnit& expected = *units[i];
      ASSERT_EQ(entries[i].position, expected.pack);
      ASSERT_TRUE(source.decode(static_cast<int>(i)));
      const SubpictureImage& image = source.image;
      EXPECT_EQ(image.forced, expected.forced);
      EXPECT_NEAR(image.start_delay_ms, expected.start_ms, 1);
      if (expected.end_ms != 0) {
        EXPECT_NEAR(image.duration_ms, expected.end_ms, 1);
      } else if (i + 1 < units.size()) {
        EXPECT_EQ(image.duration_ms, entries[i + 1].start_ms - entries[i].start_ms);
      } else {
        EXPECT_EQ(image.duration_ms, kShownToTheEnd);
      }
      expect_same_pixels(image, expected);
    }
  }
}

std::string unit_fixture(const char* name) { return std::string(NORVIX_FIXTURE_DIR) + "/units/" + name; }

TEST(UnitDecoderOracle, SpumuxForcedUnitsMatchLibavcodec) { compare_timing({unit_fixture("forced.mpg")}); }

TEST(UnitDecoderOracle, FfmpegEncodedUnitsMatchLibavcodec) { compare_timing({unit_fixture("ffmpeg.mpg")}); }

TEST(UnitDecoderOracle, PatchedControlSequencesMatchLibavcodec) { compare_timing({unit_fixture("patched.VOB")}); }

}  // namespace
}  // namespace norvix
