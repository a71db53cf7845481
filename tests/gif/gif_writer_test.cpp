// save_gif on a source whose pictures the test makes up.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

#include "source/gif/gif_subpicture_source.h"
#include "gif/gif_writer.h"
#include "tests/support/gif_fixtures.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::GifBlock;
using testing::language;
using testing::make_picture;
using testing::PictureSource;
using testing::read_file;
using testing::temp_dir;
using testing::walk_blocks;

struct ProgressCall {
  std::string text;
  float fraction;
  bool finished;
};
std::vector<ProgressCall> g_calls;
int g_stop_at_call = -1;  // the call (counted from 0) that answers "stop"

bool record_progress(const char* text, float fraction, bool finished) {
  g_calls.push_back({text, fraction, finished});
  return static_cast<int>(g_calls.size()) - 1 != g_stop_at_call;
}

class GifWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_stop_at_call = -1;
    dir = temp_dir();
    source.progress = record_progress;
  }
  std::string dir;
  PictureSource source;
};

std::vector<GifBlock> comments_of_size(const std::vector<GifBlock>& blocks, size_t size) {
  std::vector<GifBlock> out;
  for (const GifBlock& b : blocks) {
    if (b.kind == GifBlock::kExtension && b.label == 0xFE && b.data.size() == size) out.push_back(b);
  }
  return out;
}

size_t image_count(const std::vector<GifBlock>& blocks) {
  size_t n = 0;
  for (const GifBlock& b : blocks) n += b.kind == GifBlock::kImage;
  return n;
}

TEST_F(GifWriter, OneLanguageWithoutUnitsIsTheSmallestContainer) {
  source.language_codes = {language("en")};
  std::string path = dir + "/empty.gif";
  ASSERT_TRUE(save_gif(source, path, true));
  std::vector<uint8_t> bytes = read_file(path);
  // 13 + 48 + 8 + 6 + 1: the frame-rate comment is 3 + 4 + 1 bytes.
  ASSERT_EQ(bytes.size(), 76u);
  const uint8_t head[] = {'G',  'I',  'F', '8', '9', 'a', 0xD0, 0x02,  // canvas width 720
                          0x40, 0x02,                                  // canvas height 576
                          0xB3,                                        // global table of 16, colour resolution 3
                          0x01,                                        // background index
                          0x00};                                       // aspect ratio
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof(head)), 0);
  for (int i = 0; i < 16; ++i) {  // red, green, blue of each palette entry
    uint32_t p = source.palette[static_cast<size_t>(i)];
    EXPECT_EQ(bytes[13 + 3 * i], (p >> 16) & 0xFF);
    EXPECT_EQ(bytes[14 + 3 * i], (p >> 8) & 0xFF);
    EXPECT_EQ(bytes[15 + 3 * i], p & 0xFF);
  }
  const uint8_t tail[] = {0x21, 0xFE, 4, 0x00, 0x00, 0xC8, 0x41, 0,  // 25.0f, little-endian
                          0x21, 0xFE, 2, 'n',  'e',  0,              // "en", second letter first
                          0x3B};
  EXPECT_EQ(std::memcmp(bytes.data() + 61, tail, sizeof(tail)), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].text, "Saved gif");
  EXPECT_EQ(g_calls[0].fraction, 1.0f);
  EXPECT_TRUE(g_calls[0].finished);
}

TEST_F(GifWriter, APictureRecordFieldByField) {
  source.language_codes = {language("de")};
  std::vector<uint8_t> pixels = testing::noise_pixels(40, 5);
  source.add(0, 1234, make_picture(100, 500, 10, 4, {0x00, 0xF1, 0xF2, 0x03}, 2999, pixels));
  std::string path = dir + "/one.gif";
  ASSERT_TRUE(save_gif(source, path, true));
  std::vector<uint8_t> bytes = read_file(path);

  std::vector<uint8_t> expected = {
      0x21, 0xFE, 8,    '0', '0',  '0',  '0',  '1',  '2', '3', '4', 0,              // time comment: 1234 ms
      0x21, 0xFE, 5,    0,   0x00, 0xF1, 0xF2, 0x03, 0,                             // colour comment
      0x21, 0xFF, 11,   'N', 'O',  'R',  'V',  'I',  'X', 'S', 'P', '1', '.', '0',  // timing extension
      5,    0xB7, 0x0B, 0,   0,                                                     // shown for 2999 ms
      0,                                                                            // not forced
      0,    0x21, 0xF9, 4,
      0x09,                               // disposal 2 (restore to background), transparent colour flag
      0x2B, 0x01,                         // delay 299 (2999 ms / 10, truncated)
      3,                                  // the highest pixel value without contrast
      0,    0x2C, 100,  0,   0xF4, 0x01,  // left 100, top 500
      10,   0,    4,    0,                // 10 x 4
      0x81};                              // local table of 4, not interlaced
  for (int j = 0; j < 4; ++j) {           // the palette entries the low nibbles name: 0, 1, 2, 3
    uint32_t p = source.palette[static_cast<size_t>(j)];
    expected.insert(expected.end(),
                    {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
  }
  expected.push_back(2);  // minimum code size
  std::vector<uint8_t> lzw = testing::lzw_bytes(pixels);
  ASSERT_LT(lzw.size(), 255u);
  expected.push_back(static_cast<uint8_t>(lzw.size()));
  expected.insert(expected.end(), lzw.begin(), lzw.end());
  expected.push_back(0);     // block terminator
  expected.push_back(0x3B);  // trailer
  ASSERT_EQ(bytes.size(), 75 + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 75, bytes.end()), expected);
}

TEST_F(GifWriter, TransparencyDelayAndTimeFields) {
  struct Case {
    std::array<uint8_t, 4> colors;
    int32_t duration_ms;
    int64_t start_ms;
    uint8_t packed;  // of the graphic control extension
    uint8_t transparent_index;
    uint16_t delay;
    const char* time;
  };
  const Case cases[] = {
      {{0x00, 0xF1, 0xF2, 0x03}, 2999, 1234, 0x09, 3, 299, "00001234"},
      {{0xF0, 0xF1, 0xF2, 0xF3}, 1000, 0, 0x08, 0, 100, "00000000"},  // every colour opaque
      {{0x00, 0x11, 0x22, 0x33}, 9, -5, 0x09, 0, 0, "-0000005"},
      {{0x10, 0x05, 0x06, 0x13}, 655370, 99999999, 0x09, 2, 0xFFFF, "99999999"},  // capped
      // Starts beyond what eight characters hold are clamped to the nearest they hold.
      {{0, 0, 0, 0}, 0, 100000000, 0x09, 3, 0, "99999999"},
      {{0, 0, 0, 0}, 0, 5000000000LL, 0x09, 3, 0, "99999999"},
      {{0, 0, 0, 0}, 0, -9999999, 0x09, 3, 0, "-9999999"},
      {{0, 0, 0, 0}, 0, -10000000, 0x09, 3, 0, "-9999999"},
      {{0, 0, 0, 0}, 0, INT64_MIN, 0x09, 3, 0, "-9999999"},
  };
  source.language_codes = {language("fr")};
  for (const Case& c : cases) source.add(0, c.start_ms, make_picture(0, 0, 2, 1, c.colors, c.duration_ms));
  std::string path = dir + "/fields.gif";
  ASSERT_TRUE(save_gif(source, path, true));
  std::vector<GifBlock> blocks = walk_blocks(read_file(path));
  std::vector<GifBlock> times = comments_of_size(blocks, 8);
  std::vector<GifBlock> controls;
  for (const GifBlock& b : blocks) {
    if (b.kind == GifBlock::kExtension && b.label == 0xF9) controls.push_back(b);
  }
  ASSERT_EQ(times.size(), std::size(cases));
  ASSERT_EQ(controls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(std::string(times[i].data.begin(), times[i].data.end()), c.time) << i;
    ASSERT_EQ(controls[i].data.size(), 4u);
    EXPECT_EQ(controls[i].data[0], c.packed) << i;
    EXPECT_EQ(controls[i].data[1] | (controls[i].data[2] << 8), c.delay) << i;
    EXPECT_EQ(controls[i].data[3], c.transparent_index) << i;
  }
}

TEST_F(GifWriter, AllLanguagesOrOnlyTheSelectedStream) {
  source.language_codes = {language("en"), language("de"), language("fr")};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i <= k; ++i)
      source.add(k, 1000 * (i + 1), make_picture(10 * k, 20, 3, 2, {0, 0xF1, 0xF2, 0xF3}, 500));
  }
  // A stream beyond the language codes is never part of "all".
  source.add(5, 100, make_picture(0, 0, 1, 1, {0, 0xF1, 0xF2, 0xF3}, 500));
  source.select_substream(1);
  (void)source.decode(0);

  struct Case {
    const char* what;
    bool all;
    int selected;
    std::vector<uint16_t> languages;
    size_t pictures;
  };
  const Case cases[] = {
      {"all", true, 1, {language("en"), language("de"), language("fr")}, 6},
      {"selected", false, 1, {language("de")}, 2},
      // The source holds no code for stream 5: two blanks stand for it.
      {"selected without a code", false, 5, {0x2020}, 1},
  };
  for (const Case& c : cases) {
    source.select_substream(c.selected);
    std::string path = dir + "/" + c.what + ".gif";
    ASSERT_TRUE(save_gif(source, path, c.all)) << c.what;
    std::vector<GifBlock> blocks = walk_blocks(read_file(path));
    std::vector<uint16_t> languages;
    for (const GifBlock& b : comments_of_size(blocks, 2))
      languages.push_back(static_cast<uint16_t>(b.data[0] | (b.data[1] << 8)));
    EXPECT_EQ(languages, c.languages) << c.what;
    EXPECT_EQ(image_count(blocks), c.pictures) << c.what;
    EXPECT_EQ(blocks.back().kind, GifBlock::kTrailer) << c.what;
    // The stream is as it was, and no picture is taken for decoded.
    EXPECT_EQ(source.selected_substream(), c.selected) << c.what;
    EXPECT_EQ(source.image.decoded_entry, -1) << c.what;
  }
}

TEST_F(GifWriter, ProgressCountsPicturesAndAStopCommitsNothing) {
  source.language_codes = {language("en"), language("de")};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 3; ++i) source.add(k, 100 * i, make_picture(0, 0, 4, 4, {0, 0xF1, 0xF2, 0xF3}, 100));
  }
  std::string path = dir + "/all.gif";
  ASSERT_TRUE(save_gif(source, path, true));
  ASSERT_EQ(g_calls.size(), 7u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(g_calls[static_cast<size_t>(i)].text, "Saving gif...");
    EXPECT_FLOAT_EQ(g_calls[static_cast<size_t>(i)].fraction, i / 6.0f);  // the first call reports 0
    EXPECT_FALSE(g_calls[static_cast<size_t>(i)].finished);
  }
  EXPECT_EQ(g_calls[6].text, "Saved gif");
  EXPECT_TRUE(g_calls[6].finished);

  // Stopped at the first report: the container written so far ends cleanly, with the first
  // picture of the first stream and the trailer, and there is no final report.
  g_calls.clear();
  g_stop_at_call = 0;
  std::string stopped = dir + "/stopped.gif";
  {
    platform::File out;
    ASSERT_TRUE(out.create_write(stopped));
    Result<GifExportReport> report = write_gif(source, out, true);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->stopped);
    ASSERT_TRUE(out.close_checked().ok());
  }
  std::vector<GifBlock> blocks = walk_blocks(read_file(stopped));
  EXPECT_EQ(image_count(blocks), 1u);
  EXPECT_EQ(comments_of_size(blocks, 2).size(), 1u);
  EXPECT_EQ(blocks.back().kind, GifBlock::kTrailer);
  EXPECT_EQ(g_calls.size(), 1u);

  // save_gif commits nothing that was stopped: the old file stays, and nothing is left beside it.
  g_calls.clear();
  testing::write_file(stopped, {'o', 'l', 'd'});
  Result<GifExportReport> report = save_gif(source, stopped, true);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->stopped);
  EXPECT_EQ(read_file(stopped), (std::vector<uint8_t>{'o', 'l', 'd'}));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].text, "Saving gif...");
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
  }
}

TEST_F(GifWriter, APictureThatCannotBeDecodedIsSkippedAndReported) {
  source.language_codes = {language("en"), language("de")};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 3; ++i) source.add(k, 100 * i, make_picture(0, 0, 4, 4, {0, 0xF1, 0xF2, 0xF3}, 100));
  }
  source.failing[{0, 1}] = true;
  std::string path = dir + "/partial.gif";
  Result<GifExportReport> report = save_gif(source, path, true);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->skipped.size(), 1u);
  EXPECT_EQ(report->skipped[0].substream, 0);
  EXPECT_EQ(report->skipped[0].index, 1);
  EXPECT_EQ(report->skipped[0].start_ms, 100);
  EXPECT_EQ(report->exported, 5u);
  std::vector<GifBlock> blocks = walk_blocks(read_file(path));
  // en: pictures 0 and 2; de: all three.
  std::vector<int> pictures_per_group;
  for (const GifBlock& b : blocks) {
    if (b.kind == GifBlock::kExtension && b.label == 0xFE && b.data.size() == 2) pictures_per_group.push_back(0);
    if (b.kind == GifBlock::kImage) ++pictures_per_group.back();
  }
  EXPECT_EQ(pictures_per_group, (std::vector<int>{2, 3}));
  ASSERT_EQ(g_calls.size(), 6u);
  EXPECT_FLOAT_EQ(g_calls[1].fraction, 1 / 6.0f);  // skipped pictures are not counted as done
}

TEST_F(GifWriter, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  source.language_codes = {language("en")};
  source.add(0, 0, make_picture(0, 0, 4, 4, {0, 0xF1, 0xF2, 0xF3}, 100));

  // A folder that does not exist: nothing is created, nothing reported.
  EXPECT_FALSE(save_gif(source, dir + "/missing/out.gif", true));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(testing::file_exists(dir + "/missing"));

  // A target that cannot be replaced (a folder): the export is written, then thrown away.
  std::filesystem::create_directory(dir + "/taken.gif");
  EXPECT_FALSE(save_gif(source, dir + "/taken.gif", true));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken.gif"));
  EXPECT_EQ(source.selected_substream(), 0);

  // An existing file is replaced as a whole once the export is complete.
  std::string old_file = dir + "/old.gif";
  testing::write_file(old_file, std::vector<uint8_t>(100000, 0x55));
  ASSERT_TRUE(save_gif(source, old_file, true));
  std::vector<uint8_t> bytes = read_file(old_file);
  ASSERT_GT(bytes.size(), 6u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  EXPECT_EQ(bytes.back(), 0x3B);

  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
  }
}

TEST_F(GifWriter, RefusesToReplaceAFileTheSourceReads) {
  std::string own = dir + "/own.gif";
  testing::write_file(own, {1, 2, 3, 4});
  ASSERT_TRUE(source.add_file(own));
  source.language_codes = {language("en")};
  EXPECT_FALSE(save_gif(source, own, true));
  EXPECT_EQ(read_file(own), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(g_calls.empty());
}

// A unit exported and read back is on screen at the same milliseconds and keeps its forced
// flag: the time comment holds the start of the display, the timing extension the exact
// duration. A reader gets no start delay back, since the start already includes it.
TEST_F(GifWriter, ShownTimesAndForcedFlagsSurviveTheRoundTrip) {
  source.language_codes = {language("en")};
  struct Case {
    int64_t start_ms;
    int32_t start_delay_ms, duration_ms;
    bool forced;
    int64_t shown_start_ms;
    int32_t shown_duration_ms;
  };
  const Case cases[] = {
      {1000, 0, 1604, false, 1000, 1604},   // not a multiple of 10 ms
      {2000, 500, 2604, true, 2500, 2104},  // a start delay
      {9000, 0, kShownToTheEnd, true, 9000, kShownToTheEnd},
      {20000, 745642, 745642, false, 765642, 0},  // ends as it starts
      {30000, 0, 700000, false, 30000, 700000},   // beyond what the graphic control delay holds
  };
  for (const Case& c : cases) {
    testing::TestPicture p = make_picture(0, 0, 4, 2, {0, 0xF1, 0xF2, 0xF3}, c.duration_ms);
    p.start_delay_ms = c.start_delay_ms;
    p.forced = c.forced;
    source.add(0, c.start_ms, p);
  }
  const std::string path = dir + "/times.gif";
  ASSERT_TRUE(save_gif(source, path, true));
  GifSubpictureSource read(path, 0, nullptr);
  ASSERT_TRUE(read.load_status()) << read.load_status().error().message();
  ASSERT_EQ(read.entries[0].size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(read.decode(static_cast<int>(i)));
    EXPECT_EQ(read.entries[0][i].start_ms, cases[i].shown_start_ms);
    EXPECT_EQ(read.image.start_delay_ms, 0);
    EXPECT_EQ(read.image.duration_ms, cases[i].shown_duration_ms);
    EXPECT_EQ(read.image.forced, cases[i].forced);
  }
}

TEST_F(GifWriter, ForcedOnlyExportsTheForcedUnits) {
  source.language_codes = {language("en"), language("de")};
  for (int i = 0; i < 4; ++i) {
    testing::TestPicture p = make_picture(0, 0, 4, 2, {0, 0xF1, 0xF2, 0xF3}, 100);
    p.forced = i % 2 == 1;
    source.add(i < 2 ? 0 : 1, 1000 * i, p);
  }
  const std::string path = dir + "/forced.gif";
  Result<GifExportReport> report = save_gif(source, path, true, true);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->exported, 2u);
  EXPECT_TRUE(report->skipped.empty()) << "units left out as not forced are not damage";
  GifSubpictureSource read(path, 0, nullptr);
  ASSERT_EQ(read.entries[0].size(), 1u);
  ASSERT_EQ(read.entries[1].size(), 1u);
  EXPECT_EQ(read.entries[0][0].start_ms, 1000);
  EXPECT_EQ(read.entries[1][0].start_ms, 3000);
}

#ifndef _WIN32
// In a child process: exits 0 when the export under a file size limit fails with a write error
// that names the file.
void export_with_file_size_limit(SubpictureSource& source, const std::string& path, rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  const rlimit small{limit, limit};
  setrlimit(RLIMIT_FSIZE, &small);
  Result<GifExportReport> report = save_gif(source, path, true);
  std::exit(!report && report.error().file == path && report.error().what.find("write failed") == 0 ? 0 : 1);
}

// Every write's result reaches save_gif's: a file size limit makes writes fail part way
// (picture bytes, the encoder's sub-blocks, the trailer); the export fails and the old file
// stays. Run in a child process, which alone gets the limit.
TEST_F(GifWriter, AFailedWriteFailsTheExportAndKeepsTheOldFile) {
  source.language_codes = {language("en")};
  for (int i = 0; i < 20; ++i) source.add(0, 1000 * i, make_picture(0, 0, 300, 100, {0, 0xF1, 0xF2, 0xF3}, 100));
  const std::string path = dir + "/limited.gif";
  testing::write_file(path, {1, 2, 3});
  for (rlim_t limit : {rlim_t{40}, rlim_t{200}, rlim_t{5000}, rlim_t{60000}}) {
    SCOPED_TRACE(limit);
    EXPECT_EXIT(export_with_file_size_limit(source, path, limit), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(path), (std::vector<uint8_t>{1, 2, 3}));
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
  }
}
#endif

}  // namespace
}  // namespace norvix
