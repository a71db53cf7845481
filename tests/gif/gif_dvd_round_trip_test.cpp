// The sample title (ffmpeg + spumux + dvdauthor, scripts/make-sample-dvd.sh) through the whole
// chain: VOB source -> save_gif -> GifSubpictureSource, compared picture by picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "gif/gif_writer.h"
#include "source/gif/gif_subpicture_source.h"
#include "source/dvd/dvd_title_source.h"
#include "tests/support/json_value.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
using testing::JsonValue;

// Counts only while a limit is set: with g_stop_after at -1 the test in counting_progress ends
// before the increment, so unlimited work leaves it at 0.
int g_reports = 0;
int g_stop_after = -1;  // reports answered "go on" before a stop; -1: never stop
// Finished reports are answered true and not counted. With g_stop_after = 2 the others compare 0 <
// 2 and 1 < 2, which go on, then 2 < 2, which stops.
bool counting_progress(const char*, float, bool finished) {
  if (finished) return true;
  return g_stop_after < 0 || g_reports++ < g_stop_after;
}

// The progress callback is a plain function without a context argument, so its counters are
// globals, and SetUp resets them for each test.
class GifDvdRoundTrip : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the tests may use vob and
  // its three filled streams unchecked. The entries are checked only after the files, the IFO and
  // the index are in place.
  void SetUp() override {
    const std::string dvd = testing::sample_dvd_dir();
    if (!std::filesystem::exists(dvd + "/manifest.json")) GTEST_SKIP() << "no sample DVD in " << dvd;
    JsonValue manifest = JsonValue::parse_file(dvd + "/manifest.json");
    ASSERT_FALSE(manifest.is_null());
    dir = testing::temp_dir();
    g_reports = 0;
    g_stop_after = -1;
    vob = std::make_unique<DvdTitleSource>(0, counting_progress);
    for (const JsonValue& file : manifest["vob_files"].items()) ASSERT_TRUE(vob->add_file(dvd + "/" + file.string()));
    ASSERT_TRUE(vob->read_ifo(dvd + "/" + manifest["ifo"].string()).ok() && vob->read_video_format().ok());
    ASSERT_TRUE(vob->create_index(dir + "/title.idx"));
    ASSERT_EQ(vob->language_codes.size(), 3u);
    for (int k = 0; k < 3; ++k) ASSERT_FALSE(vob->entries[static_cast<size_t>(k)].empty()) << k;
  }

  // Substream `from` of the VOB source against substream `to` of the container: same units, shown
  // at the same times to the millisecond, same forced flags, rectangles, colour bytes and pixels.
  void expect_same_substream(GifSubpictureSource& gif, int from, int to, size_t count) {
    const auto& expected = vob->entries[static_cast<size_t>(from)];
    const auto& got = gif.entries[static_cast<size_t>(to)];
    // Guards got[i] below. A fatal failure leaves only this helper, so the caller still goes on to
    // its next stream.
    ASSERT_EQ(got.size(), count);
    vob->select_substream(from);
    gif.select_substream(to);
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE("stream " + std::to_string(from) + " unit " + std::to_string(i));
      ASSERT_TRUE(vob->decode(static_cast<int>(i)));
      ASSERT_TRUE(gif.decode(static_cast<int>(i)));
      const SubpictureImage& a = vob->image;
      const SubpictureImage& b = gif.image;
      // Only the sum has to match, as the two sources may split it differently: 1000 + 40 and 1040
      // + 0 both show at 1040 ms.
      EXPECT_EQ(got[i].start_ms + b.start_delay_ms, expected[i].start_ms + a.start_delay_ms);
      EXPECT_EQ(b.forced, a.forced);
      EXPECT_EQ(std::tie(b.left, b.top, b.right, b.bottom), std::tie(a.left, a.top, a.right, a.bottom));
      EXPECT_EQ(b.colors, a.colors);
      // The time on screen, free of the start delay: 3000 - 40 and 2960 - 0 are equal.
      EXPECT_EQ(b.duration_ms - b.start_delay_ms, a.duration_ms - a.start_delay_ms);
      // A plain bool keeps a mismatch from printing whole pixel buffers.
      EXPECT_TRUE(b.pixels == a.pixels);
    }
  }

  std::string dir;
  std::unique_ptr<DvdTitleSource> vob;
};

TEST_F(GifDvdRoundTrip, AllLanguages) {
  // A choice other than the initial one, so that the check after the export can tell a kept
  // selection from one reset to 0.
  vob->select_substream(2);
  ASSERT_TRUE(save_gif(*vob, dir + "/all.gif", true));
  EXPECT_EQ(vob->selected_substream(), 2);
  GifSubpictureSource gif(dir + "/all.gif", 0, nullptr);
  EXPECT_EQ(gif.video_width, vob->video_width);
  EXPECT_EQ(gif.video_height, vob->video_height);
  EXPECT_EQ(gif.frame_rate, vob->frame_rate);
  EXPECT_EQ(gif.palette, vob->palette);
  EXPECT_EQ(gif.language_codes, vob->language_codes);
  for (int k = 0; k < 3; ++k) expect_same_substream(gif, k, k, vob->entries[static_cast<size_t>(k)].size());
  for (size_t k = 3; k < 32; ++k) EXPECT_TRUE(gif.entries[k].empty());

  // The container exported again is the same file.
  ASSERT_TRUE(save_gif(gif, dir + "/again.gif", true));
  EXPECT_EQ(testing::read_file(dir + "/again.gif"), testing::read_file(dir + "/all.gif"));
}

TEST_F(GifDvdRoundTrip, OneLanguage) {
  vob->select_substream(1);
  ASSERT_TRUE(save_gif(*vob, dir + "/de.gif", false));
  GifSubpictureSource gif(dir + "/de.gif", 0, nullptr);
  EXPECT_EQ(gif.language_codes, (std::vector<uint16_t>{vob->language_codes[1]}));
  // The only exported stream is number 0 in the container, whatever its number was in the source.
  expect_same_substream(gif, 1, 0, vob->entries[1].size());
}

TEST_F(GifDvdRoundTrip, AStoppedExportLeavesTheOldContainer) {
  ASSERT_TRUE(save_gif(*vob, dir + "/kept.gif", true));
  const std::vector<uint8_t> old = testing::read_file(dir + "/kept.gif");
  vob->select_substream(1);
  // Set after the first export, which must run to its end and leaves g_reports at 0.
  g_stop_after = 2;  // the third report stops
  Result<GifExportReport> report = save_gif(*vob, dir + "/kept.gif", false);
  // A stop is no error: the result holds a report, and its stopped flag tells the difference.
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->stopped);
  EXPECT_EQ(testing::read_file(dir + "/kept.gif"), old);
  EXPECT_EQ(vob->selected_substream(), 1);
}

TEST_F(GifDvdRoundTrip, AFileThatCannotBeCreated) {
  EXPECT_FALSE(save_gif(*vob, dir + "/no/such/folder/out.gif", true));
  // The export must not create missing parent folders either.
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
  EXPECT_EQ(vob->selected_substream(), 0);
}

}  // namespace
}  // namespace norvix
