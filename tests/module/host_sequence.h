#pragma once
// The filter driven through VirtualDub's own sequence (HostModel): what the cases of
// host_sequence_test.cpp share. They run in two programs: natively with the module linked in
// (under ASan in that build) and under wine with the real DLL. Each program provides the title
// and the way to load the module.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gif/gif_writer.h"
#include "source/common/subpicture_source.h"
#include "tests/support/test_host.h"
#include "source/opener/source_opener.h"

namespace norvix::testing {

// A copy of the sample title set with its index, the same title without one, and a GIF
// container exported from it; paths as the module sees them.
struct SequenceTitle {
  std::string video_manager;  // the sample disc's VIDEO_TS.IFO
  std::string vob;
  std::string ifo;
  std::string gif;
  std::string unindexed_vob;
  std::string unindexed_ifo;
  std::string stale_vob;  // its index was made before VTS_01_3.VOB was cut short
  std::string stale_ifo;
  std::string hostile_vob;  // its index claims 2 GiB of entries that the title cannot hold
  std::string hostile_ifo;
  std::string missing_vob;
  std::string vobsub;  // NAME.idx of a VobSub pair made by mkvextract (NAME.sub beside it)
};

// What the program provides: the title, and loading / unloading the module into a model.
struct SequenceModule {
  virtual ~SequenceModule() = default;
  virtual bool load(HostModel& host) = 0;
  virtual void unload(HostModel& host) = 0;
};

SequenceTitle& sequence_title();
SequenceModule& sequence_module();

// Copies the sample title's IFO and VOB files from `sample_video_ts` into a folder of the
// running test under `tests_folder` (one copy indexed, others not or badly) and exports a GIF
// container from the indexed one. `separator` joins the paths as the module will see them. The
// VobSub pair `vobsub_dir`/en.idx + en.sub (make-vobsub-fixtures.sh's forced/) is copied beside
// them.
inline SequenceTitle make_sequence_title(const std::string& sample_video_ts, const std::string& tests_folder,
                                         char separator, const std::string& vobsub_dir) {
  namespace fs = std::filesystem;
  // Each case may run in a process of its own, all at once: each gets its own folder.
  const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string work = tests_folder + separator + (running != nullptr ? running->name() : "outside a test");
  SequenceTitle title;
  const std::string indexed = work + separator + "indexed";
  const std::string bare = work + separator + "bare";
  const std::string stale = work + separator + "stale";
  const std::string hostile = work + separator + "hostile";
  fs::remove_all(work);
  for (const std::string& dir : {indexed, bare, stale, hostile}) {
    fs::create_directories(dir);
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB"}) {
      fs::copy_file(sample_video_ts + separator + name, dir + separator + name);
    }
  }
  // The disc's title table, apart: the title sets copied have none beside them.
  title.video_manager = work + separator + "VIDEO_TS.IFO";
  fs::copy_file(sample_video_ts + separator + "VIDEO_TS.IFO", title.video_manager);
  title.vob = indexed + separator + "VTS_01_1.VOB";
  title.ifo = indexed + separator + "VTS_01_0.IFO";
  title.gif = work + separator + "subtitles.gif";
  title.unindexed_vob = bare + separator + "VTS_01_1.VOB";
  title.unindexed_ifo = bare + separator + "VTS_01_0.IFO";
  title.stale_vob = stale + separator + "VTS_01_1.VOB";
  title.stale_ifo = stale + separator + "VTS_01_0.IFO";
  title.hostile_vob = hostile + separator + "VTS_01_1.VOB";
  title.hostile_ifo = hostile + separator + "VTS_01_0.IFO";
  title.missing_vob = work + separator + "VTS_09_1.VOB";
  title.vobsub = work + separator + "forced.idx";
  fs::copy_file(vobsub_dir + separator + "en.idx", title.vobsub);
  fs::copy_file(vobsub_dir + separator + "en.sub", work + separator + "forced.sub");

  SourceRequest request;
  request.paths = {title.vob};
  request.ifo_path = title.ifo;
  request.load_index = false;
  Result<OpenedSource> opened = open_source(request);
  if (!opened || !opened->title_source()->create_index(index_path_for(title.vob)) ||
      !save_gif(*opened->source, title.gif, true)) {
    title.vob.clear();
  }
  fs::copy_file(index_path_for(title.vob), index_path_for(title.stale_vob));
  const std::string cut = stale + separator + "VTS_01_3.VOB";
  fs::resize_file(cut, fs::file_size(cut) - 2048);
  // 25 fps, 720 x 576, one stream "en" of 2^27 entries, and the 2 GiB they take (sparse).
  const std::string hostile_index = index_path_for(title.hostile_vob);
  const unsigned char head[] = {0x00, 0x00, 0xC8, 0x41, 0xD0, 0x02, 0,    0,    0x40, 0x02,
                                0,    0,    1,    0,    0x6E, 0x65, 0x00, 0x00, 0x00, 0x08};
  std::FILE* out = std::fopen(hostile_index.c_str(), "wb");
  if (out != nullptr) {
    std::fwrite(head, 1, sizeof head, out);
    std::fclose(out);
  }
  fs::resize_file(hostile_index, sizeof head + (uintmax_t{1} << 31));
  return title;
}

namespace sequence {
constexpr int32_t kWidth = 360;  // half the video's size: the subtitles are scaled too
constexpr int32_t kHeight = 288;
constexpr uint32_t kRateHi = 25;
constexpr uint32_t kRateLo = 1;
constexpr int64_t kLastFrame = 280;
constexpr int64_t kFrameStep = 3;
constexpr uint32_t kBackground = 0x00406080;

// Frame hashes of one rendering, and how many frames the filter drew on.
struct Rendering {
  std::vector<uint64_t> hashes;
  int drawn = 0;
  bool operator==(const Rendering& other) const { return hashes == other.hashes; }
};

inline uint64_t hash_words(const std::vector<uint32_t>& words) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint32_t w : words) {
    for (int k = 0; k < 4; ++k) h = (h ^ ((w >> (8 * k)) & 0xFF)) * 1099511628211ull;
  }
  return h;
}

inline Rendering render(HostModel& host, HostInstance* instance) {
  Rendering result;
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (int64_t f = 0; f <= kLastFrame; f += kFrameStep) {
    std::fill(pixels.begin(), pixels.end(), kBackground);
    host.run(instance, pixels, f);
    if (std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p != kBackground; })) ++result.drawn;
    result.hashes.push_back(hash_words(pixels));
  }
  return result;
}

// Prepared, started, rendered, ended, as the host does for each render.
inline Rendering render_once(HostModel& host, HostInstance* instance) {
  host.prepare(instance, kWidth, kHeight, kRateHi, kRateLo);
  std::string error;
  EXPECT_TRUE(host.start(instance, &error)) << error;
  Rendering result = render(host, instance);
  host.end(instance);
  return result;
}

inline std::string quoted(const std::string& path) {
  std::string literal = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

// Config(source, ifo, stream, x, y, time, custom, c0, c1, c2, c3, transparent, forced, blend).
inline std::string config_line(const std::string& source, const std::string& ifo, const std::string& numbers) {
  return "Config(" + quoted(source) + ", " + quoted(ifo) + ", " + numbers + ")";
}

const char* const kPlainNumbers = "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
const char* const kOtherNumbers = "1, -20, 30, 500, 1, 16711680, 65280, 255, 16777215, 2, 0, 0";

class HostSequence : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sequence_module().load(host_)); }

  HostInstance* configured(const std::string& line) {
    HostInstance* instance = host_.create();
    EXPECT_NE(instance, nullptr);
    std::string error;
    EXPECT_TRUE(host_.run_script(instance, line, &error)) << error;
    return instance;
  }
  std::string plain_line() const { return config_line(sequence_title().vob, sequence_title().ifo, kPlainNumbers); }

  HostModel host_;
};

}  // namespace sequence
}  // namespace norvix::testing
