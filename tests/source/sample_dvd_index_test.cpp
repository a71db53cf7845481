// The IFO reader, the probe and the indexer on a title set made by ffmpeg, spumux and
// dvdauthor (scripts/make-sample-dvd.sh): two cells whose clocks both start at 0, three
// subtitle languages, the VOB data split into three files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "source/dvd/ifo_reader.h"
#include "source/dvd/dvd_title_source.h"
#include "tests/support/json_value.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::JsonValue;

// The manifest is the expected side of each test here: it names the files to open and lists the
// cells, units, streams and colours to compare with. Tests hold references into `manifest_`, so it
// must not be replaced while a body runs.
class SampleDvd : public ::testing::Test {
 protected:
  // A missing sample skips the test, while a manifest that is there but does not parse fails it.
  // Either way gtest does not run the body, so the tests need not check `manifest_` again.
  void SetUp() override {
    dir_ = testing::sample_dvd_dir();
    if (!std::filesystem::exists(dir_ + "/manifest.json")) GTEST_SKIP() << "no sample DVD in " << dir_;
    manifest_ = JsonValue::parse_file(dir_ + "/manifest.json");
    ASSERT_FALSE(manifest_.is_null()) << "manifest.json does not parse";
  }

  // The manifest's order is kept because it is the order the files are added in, and unit
  // positions count through the files as one stream.
  std::vector<std::string> paths(const char* key) const {
    std::vector<std::string> out;
    for (const JsonValue& file : manifest_[key].items()) out.push_back(dir_ + "/" + file.string());
    return out;
  }

  // Failures are recorded with EXPECT, so a source is returned even then and the test goes on. The
  // video format is read only if the IFO was. The subtitle tables are left to the test, which
  // calls `create_index` itself.
  std::unique_ptr<DvdTitleSource> open(const char* vob_key, const char* ifo_key) const {
    auto source = std::make_unique<DvdTitleSource>(0, nullptr);
    for (const std::string& path : paths(vob_key)) EXPECT_TRUE(source->add_file(path)) << path;
    EXPECT_TRUE(source->read_ifo(dir_ + "/" + manifest_[ifo_key].string()).ok() && source->read_video_format().ok());
    return source;
  }

  // Start times as a player shows them: every cell begins with SCR 0 and is played after
  // the cells before it, each as long as its video; within a cell, times count from its
  // first picture (the first time stamp of the title being time 0).
  std::map<int, std::vector<SubpictureEntry>> predicted_entries() const {
    std::map<int, std::vector<SubpictureEntry>> out;
    const JsonValue& cells = manifest_["cells"];
    std::vector<int64_t> offsets;
    int64_t cell_start = 0;  // ticks
    for (const JsonValue& cell : cells.items()) {
      // The offsets below hold only if the cell's clock starts at 0 and its first time stamp
      // belongs to a picture, so both are checked here.
      EXPECT_EQ(cell["first_scr"].integer(), 0);
      EXPECT_EQ(cell["first_pts"].integer(), cell["first_video_pts"].integer());
      // Added to a unit's time stamp, this gives title time. If cell 0 lasts 6 s, cell 1 starts at
      // 540000 ticks; with a first picture at 27000 its offset is 513000, and a unit stamped
      // 117000 lands at 630000 ticks, about 7000 ms.
      offsets.push_back(cell_start - cell["first_video_pts"].integer());
      cell_start += cell["duration_s"].integer() * 90000;
    }
    for (const auto& [id, units] : manifest_["units"].members()) {
      // Ids are hexadecimal text, and the low five bits number the stream: 0x20 gives 0, 0x21
      // gives 1.
      const int substream = std::stoi(id, nullptr, 16) & 0x1F;
      for (const JsonValue& unit : units.items()) {
        const int64_t block = unit["first_block"].integer();
        // The unit belongs to the last cell that starts at or before its block: a block equal to
        // the next cell's first one is already in that next cell, and the last cell takes all that
        // follow. Cells must be listed by rising first block.
        size_t cell = 0;
        while (cell + 1 < cells.size() && block >= cells[cell + 1]["first_block"].integer()) ++cell;
        // 1.0 / 90 is not exact, so a product can fall just beside a whole millisecond, and the
        // cast below cuts off the fraction. `volatile` makes the value be stored as a plain double
        // first, without extra register precision that could change the result.
        volatile double ms = static_cast<double>(unit["pts"].integer() + offsets[cell]) * (1.0 / 90);
        out[substream].push_back({block * 2048, static_cast<int64_t>(ms)});
      }
    }
    return out;
  }

  std::string dir_;
  JsonValue manifest_;
};

// Goes through every substream, so a table filled for a stream nobody expects fails too. Units are
// compared by index, which makes their order count. A wrong size ends this function but not the
// calling test.
void expect_entries(const SubpictureSource& source, const std::map<int, std::vector<SubpictureEntry>>& expected) {
  for (int k = 0; k < SubpictureSource::kSubstreamCount; ++k) {
    auto it = expected.find(k);
    const std::vector<SubpictureEntry>& table = source.entries[static_cast<size_t>(k)];
    if (it == expected.end()) {
      EXPECT_TRUE(table.empty()) << "stream " << k;
      continue;
    }
    ASSERT_EQ(table.size(), it->second.size()) << "stream " << k;
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].position, it->second[i].position) << "stream " << k << " unit " << i;
      EXPECT_EQ(table[i].start_ms, it->second[i].start_ms) << "stream " << k << " unit " << i;
    }
  }
}

TEST_F(SampleDvd, IfoLanguagesPaletteAndVideo) {
  auto source = open("vob_files", "ifo");
  const JsonValue& streams = manifest_["streams"];
  ASSERT_EQ(source->language_codes.size(), streams.size());
  for (size_t k = 0; k < streams.size(); ++k) {
    const std::string& lang = streams[k]["lang"].string();
    // The two letters are packed with the first in the high byte: "en" is 0x656E.
    EXPECT_EQ(source->language_codes[k], (lang[0] << 8) | lang[1]) << lang;
    std::string name;
    EXPECT_TRUE(source->language_name(static_cast<int>(k), &name));
    const std::map<std::string, std::string> names = {{"en", "English"}, {"de", "Deutsch"}, {"fr", "Francais"}};
    // A language outside the map is expected as "?", where `at` alone would throw.
    EXPECT_EQ(name, names.count(lang) ? names.at(lang) : "?");
  }

  const JsonValue& yuv = manifest_["palette_yuv"];
  ASSERT_EQ(yuv.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    // The expected value is itself made by `palette_color_from_ycrcb`, so this shows that the
    // right entries were read, not that the conversion gives the right colours; the RGB comparison
    // below covers that.
    EXPECT_EQ(source->palette[i], palette_color_from_ycrcb(static_cast<uint8_t>(yuv[i][0].integer()),
                                                           static_cast<uint8_t>(yuv[i][1].integer()),
                                                           static_cast<uint8_t>(yuv[i][2].integer())))
        << "entry " << i;
  }
  // Each subtitle colour comes back near the RGB it was drawn in: the conversion is coarse,
  // but a blue stays blue and a yellow yellow.
  for (const JsonValue& stream : streams.items()) {
    for (const auto& [role, colour] : stream["colors"].members()) {
      const uint32_t got = source->palette[static_cast<size_t>(colour["palette_index"].integer())];
      // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0x1020F0 splits into 16, 32 and
      // 240.
      const int channels[3] = {static_cast<int>(got >> 16) & 0xFF, static_cast<int>(got >> 8) & 0xFF,
                               static_cast<int>(got) & 0xFF};
      for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(channels[c], colour["rgb"][c].integer(), 40)
            << stream["lang"].string() << " " << role << " channel " << c;
      }
    }
  }

  EXPECT_EQ(source->video_width, manifest_["video"]["width"].integer());
  EXPECT_EQ(source->video_height, manifest_["video"]["height"].integer());
  // Narrowed to float like the field: a rate such as 29.97 would not compare equal as a double.
  EXPECT_EQ(source->frame_rate, static_cast<float>(manifest_["video"]["fps"].number()));
}

TEST_F(SampleDvd, IndexMatchesTheSubtitleTimes) {
  auto source = open("vob_files", "ifo");
  const std::string index = testing::temp_dir() + "/VTS_01_1.idx";
  ASSERT_TRUE(source->create_index(index));
  const auto predicted = predicted_entries();
  // Without this an empty prediction would match a source whose tables are all empty.
  ASSERT_EQ(predicted.size(), 3u);
  expect_entries(*source, predicted);

  // Against the times written in the multiplexer scripts: cell 0 counts from its first time
  // stamp, cell 1 starts when cell 0 has played (6 s): one frame after the last picture of
  // cell 0, not on its last time stamp (that lost 86 ms here).
  const JsonValue& cells = manifest_["cells"];
  const double cell1_base_ms = static_cast<double>(cells[0]["duration_s"].integer()) * 1000.0;
  for (const JsonValue& stream : manifest_["streams"].items()) {
    const auto& table = source->entries[static_cast<size_t>(stream["index"].integer())];
    const JsonValue& subtitles = stream["subtitles"];
    ASSERT_EQ(table.size(), subtitles.size());
    for (size_t i = 0; i < table.size(); ++i) {
      // Script times count from the start of their own cell, so 1500 in cell 1 is expected at 7500
      // ms. Only cells 0 and 1 are provided for.
      double expected = subtitles[i]["start_ms"].number() + (subtitles[i]["cell"].integer() == 1 ? cell1_base_ms : 0);
      // The tables hold whole milliseconds with the fraction cut off, so an exact match with the
      // script cannot be asked for.
      EXPECT_NEAR(static_cast<double>(table[i].start_ms), expected, 1.0)
          << stream["lang"].string() << " subtitle " << i;
    }
  }

  // The file holds exactly the three streams, and loads back into the same tables over the
  // same files.
  DvdTitleSource loaded(0, nullptr);
  // Neither the IFO nor the video format is read for this source, so the languages, width and rate
  // compared below come from the index file.
  for (const std::string& path : paths("vob_files")) ASSERT_TRUE(loaded.add_file(path));
  ASSERT_TRUE(loaded.load_index(index));
  EXPECT_EQ(loaded.language_codes, source->language_codes);
  EXPECT_EQ(loaded.video_width, 720);
  EXPECT_EQ(loaded.frame_rate, 25.0f);
  expect_entries(loaded, predicted);
}

// A block can begin in one file and end in the next here. The same manifest units are expected,
// since positions count through the joined bytes and not per file.
TEST_F(SampleDvd, FilesCutInsidePacksGiveTheSameIndex) {
  auto source = open("midpack_vob_files", "midpack_ifo");
  ASSERT_TRUE(source->create_index(testing::temp_dir() + "/VTS_01_1.idx"));
  expect_entries(*source, predicted_entries());
  EXPECT_EQ(source->language_codes.size(), 3u);
  EXPECT_EQ(source->video_height, 576);
}

TEST_F(SampleDvd, ThreadsReadingAheadWriteTheSameIndexFile) {
  // `std::pair` deduces `const char*` for both members, so literals of different lengths still
  // give elements of one type.
  for (const auto& [vobs, ifo] : {std::pair{"vob_files", "ifo"}, std::pair{"midpack_vob_files", "midpack_ifo"}}) {
    SCOPED_TRACE(vobs);
    std::vector<std::vector<uint8_t>> written;
    // 0 readers comes first because its file, `written[0]`, is the one the threaded runs are
    // compared with.
    for (int readers : {0, 1, 3}) {
      auto source = open(vobs, ifo);
      source->index_readers = readers;
      const std::string index = testing::temp_dir() + "/VTS_01_1.idx";
      ASSERT_TRUE(source->create_index(index)) << readers << " readers";
      written.push_back(testing::read_file(index));
    }
    EXPECT_EQ(written[1], written[0]);
    EXPECT_EQ(written[2], written[0]);
  }
}

#ifndef _WIN32
// ffmpeg's own reading of the same files, as an independent account of where each subtitle
// packet starts and what its time stamp is.
std::string run(const std::string& command) {
  // Returns what the command wrote to standard output. The exit status is dropped, so a command
  // that fails or cannot start is seen only as empty or short text.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST_F(SampleDvd, FfprobeAgreesOnPacketsAndVideo) {
  if (run("command -v ffprobe").empty()) GTEST_SKIP() << "ffprobe is not installed";
  std::string concat = "concat:";
  // "concat:" is 7 characters long, so the first path gets no separator. ffmpeg's concat protocol
  // joins the files byte by byte, which makes packet positions offsets into the whole stream.
  for (const std::string& path : paths("vob_files")) concat += (concat.size() > 7 ? "|" : "") + path;
  // Stream ids first, to name ffprobe's stream numbers.
  const JsonValue streams = JsonValue::parse(run(
      "ffprobe -v error -show_entries stream=index,id,codec_type,width,height,r_frame_rate -of json '" + concat + "'"));
  std::map<int, int> substream_of_index;
  // Points into `streams`, which must therefore stay alive and unchanged to the end of the test.
  const JsonValue* video_stream = nullptr;
  for (const JsonValue& stream : streams["streams"].items()) {
    if (stream["codec_type"].string() == "subtitle") {
      substream_of_index[static_cast<int>(stream["index"].integer())] =
          std::stoi(stream["id"].string(), nullptr, 16) & 0x1F;
    }
    if (stream["codec_type"].string() == "video") video_stream = &stream;
  }
  ASSERT_EQ(substream_of_index.size(), 3u);
  ASSERT_NE(video_stream, nullptr);

  auto source = open("vob_files", "ifo");
  EXPECT_EQ(source->video_width, (*video_stream)["width"].integer());
  EXPECT_EQ(source->video_height, (*video_stream)["height"].integer());
  const std::string& rate = (*video_stream)["r_frame_rate"].string();
  // The rate comes as a fraction: "25/1" gives 25, "30000/1001" about 29.97.
  const size_t slash = rate.find('/');
  ASSERT_NE(slash, std::string::npos);
  EXPECT_EQ(source->frame_rate,
            static_cast<float>(std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1))));
  std::string line;

  std::istringstream packets(
      run("ffprobe -v error -select_streams s -show_entries packet=stream_index,pts,pos -of csv=p=0:nk=1 '" + concat +
          "'"));
  std::map<int, std::vector<std::pair<int64_t, int64_t>>> seen;  // stream: (block, pts)
  while (std::getline(packets, line)) {
    int index = 0;
    long long pts = 0, pos = 0;
    // A line without three numbers, such as one with "N/A" for a position, is passed over; its
    // packet then shows up as missing in the comparison with the manifest.
    if (std::sscanf(line.c_str(), "%d,%lld,%lld", &index, &pts, &pos) != 3) continue;
    // The division rounds down to the block that holds the packet: a position of 10254, 14 bytes
    // into its block, gives block 5.
    seen[substream_of_index[index]].push_back({pos / 2048, pts});
  }
  std::map<int, std::vector<std::pair<int64_t, int64_t>>> manifest;
  for (const auto& [id, units] : manifest_["units"].members()) {
    for (const JsonValue& unit : units.items()) {
      manifest[std::stoi(id, nullptr, 16) & 0x1F].push_back({unit["first_block"].integer(), unit["pts"].integer()});
    }
  }
  // Checked before the indexer runs, so a wrong manifest is told apart from a wrong index.
  EXPECT_EQ(seen, manifest);

  ASSERT_TRUE(source->create_index(testing::temp_dir() + "/VTS_01_1.idx"));
  for (const auto& [substream, units] : seen) {
    const auto& table = source->entries[static_cast<size_t>(substream)];
    ASSERT_EQ(table.size(), units.size());
    // ffprobe's block number times 2048 is the start of the block, which is what the tables store,
    // not the packet's own offset within it.
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(table[i].position, units[i].first * 2048);
  }
}
#endif

}  // namespace
}  // namespace norvix
