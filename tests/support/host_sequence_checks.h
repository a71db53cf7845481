#pragma once
// The filter driven through VirtualDub's own sequence (HostModel): clones through the copy
// callback and the Filters dialog's Cancel and OK, "Add copy" rendering on two threads at
// once, the job list's script replay, start failures through the host's error function, the
// host's text buffers, and the module's unload and reload. Included by exactly one test
// program per build: natively (the module linked in, under ASan) and under wine (the real
// DLL). The program provides the title and the way to load the module.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gif/gif_writer.h"
#include "source/subpicture_source.h"
#include "tests/support/test_host.h"
#include "source/source_opener.h"

namespace norvix::testing {

// A copy of the sample title set with its index, the same title without one, and a GIF
// container exported from it; paths as the module sees them.
struct SequenceTitle {
  std::string vob;
  std::string ifo;
  std::string gif;
  std::string unindexed_vob;
  std::string unindexed_ifo;
  std::string stale_vob;  // its index was made before VTS_01_3.VOB was cut short
  std::string stale_ifo;
  std::string missing_vob;
};

// What the program provides: the title, and loading / unloading the module into a model.
struct SequenceModule {
  virtual ~SequenceModule() = default;
  virtual bool load(HostModel& host) = 0;
  virtual void unload(HostModel& host) = 0;
};

SequenceTitle& sequence_title();
SequenceModule& sequence_module();

// Copies the sample title's IFO and VOB files from `sample_video_ts` into `work` twice (one
// copy indexed, one not) and exports a GIF container from the indexed one. `separator` joins
// the paths as the module will see them.
inline SequenceTitle make_sequence_title(const std::string& sample_video_ts, const std::string& work,
                                         char separator) {
  namespace fs = std::filesystem;
  SequenceTitle title;
  const std::string indexed = work + separator + "indexed";
  const std::string bare = work + separator + "bare";
  const std::string stale = work + separator + "stale";
  fs::remove_all(work);
  for (const std::string& dir : {indexed, bare, stale}) {
    fs::create_directories(dir);
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB"}) {
      fs::copy_file(sample_video_ts + separator + name, dir + separator + name);
    }
  }
  title.vob = indexed + separator + "VTS_01_1.VOB";
  title.ifo = indexed + separator + "VTS_01_0.IFO";
  title.gif = work + separator + "subtitles.gif";
  title.unindexed_vob = bare + separator + "VTS_01_1.VOB";
  title.unindexed_ifo = bare + separator + "VTS_01_0.IFO";
  title.stale_vob = stale + separator + "VTS_01_1.VOB";
  title.stale_ifo = stale + separator + "VTS_01_0.IFO";
  title.missing_vob = work + separator + "VTS_09_1.VOB";

  SourceRequest request;
  request.paths = {title.vob};
  request.ifo_path = title.ifo;
  request.load_index = false;
  Result<OpenedSource> opened = open_source(request);
  if (!opened || !opened->source->create_index(index_path_for(title.vob)) || !save_gif(*opened->source, title.gif, true)) {
    title.vob.clear();
  }
  fs::copy_file(index_path_for(title.vob), index_path_for(title.stale_vob));
  const std::string cut = stale + separator + "VTS_01_3.VOB";
  fs::resize_file(cut, fs::file_size(cut) - 2048);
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
  std::string plain_line() const {
    return config_line(sequence_title().vob, sequence_title().ifo, kPlainNumbers);
  }

  HostModel host_;
};

TEST_F(HostSequence, TheHostKeepsEveryEntryPointTheModuleRegisters) {
  EXPECT_EQ(host_.registered_size(), static_cast<int>(sizeof(FilterRecord)));
  EXPECT_EQ(host_.version(), 4);
  EXPECT_EQ(host_.compatible(), 4);
  const FilterRecord& r = host_.record();
  EXPECT_EQ(r.instance_size, sizeof(void*) == 4 ? 76 : 112);
  EXPECT_NE(r.copy2, nullptr);
  EXPECT_NE(r.copy, nullptr);
  EXPECT_NE(r.script_object, nullptr);
  EXPECT_NE(r.script_string, nullptr);
  EXPECT_NE(r.string2, nullptr);
  for (UnusedProc unused : {r.serialize, r.deserialize, r.prefetch, r.prefetch2, r.event, r.accelerated_run,
                            r.static_about, r.static_configure}) {
    EXPECT_EQ(unused, nullptr);
  }
  EXPECT_EQ(r.source_count_low_minus1, 0);
  EXPECT_EQ(r.source_count_high_minus1, 0);
  ASSERT_NE(r.script_object->func_list, nullptr);
  EXPECT_STREQ(r.script_object->func_list[0].name, "Config");
  EXPECT_STREQ(r.script_object->func_list[0].arg_list, "0ssiiiiiiiiiiii");
  EXPECT_EQ(r.script_object->func_list[1].func_ptr, nullptr);
}

TEST_F(HostSequence, CancelOfTheFiltersDialogLeavesTheOriginalDrawingWhatItDrew) {
  HostInstance* original = configured(plain_line());
  const Rendering before = render_once(host_, original);
  ASSERT_GT(before.drawn, 0);

  // The dialog opens: a clone, configured with another source and settings, then Cancel.
  HostInstance* clone = host_.clone(original);
  std::string error;
  ASSERT_TRUE(host_.run_script(clone, config_line(sequence_title().gif, "", kOtherNumbers), &error)) << error;
  const Rendering edited = render_once(host_, clone);
  EXPECT_GT(edited.drawn, 0);
  EXPECT_FALSE(edited == before);
  host_.release(clone);

  EXPECT_EQ(render_once(host_, original), before);
  host_.release(original);
}

TEST_F(HostSequence, OkOfTheFiltersDialogKeepsTheEditedCloneAlone) {
  HostInstance* original = configured(plain_line());
  render_once(host_, original);
  HostInstance* clone = host_.clone(original);
  const std::string edit = config_line(sequence_title().vob, sequence_title().ifo, kOtherNumbers);
  std::string error;
  ASSERT_TRUE(host_.run_script(clone, edit, &error)) << error;
  host_.release(original);  // OK: the old generation goes

  HostInstance* fresh = configured(edit);
  const Rendering expected = render_once(host_, fresh);
  EXPECT_GT(expected.drawn, 0);
  EXPECT_EQ(render_once(host_, clone), expected);
  // A clone of a clone, as the next opening of the dialog makes.
  HostInstance* again = host_.clone(clone);
  host_.release(clone);
  EXPECT_EQ(render_once(host_, again), expected);
}

TEST_F(HostSequence, AddCopyRendersBothCopiesOnTwoThreadsAtOnce) {
  HostInstance* original = configured(plain_line());
  const Rendering alone = render_once(host_, original);
  HostInstance* copy = host_.clone(original);

  std::array<HostInstance*, 2> pair = {original, copy};
  std::array<Rendering, 2> results;
  for (HostInstance* instance : pair) {
    host_.prepare(instance, kWidth, kHeight, kRateHi, kRateLo);
    ASSERT_TRUE(host_.start(instance));
  }
  std::atomic<int> ready{0};
  auto worker = [&](size_t k) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();  // both decode from the first frame on
    results[k] = render(host_, pair[k]);
  };
  std::thread first(worker, 0);
  std::thread second(worker, 1);
  first.join();
  second.join();
  for (HostInstance* instance : pair) host_.end(instance);

  EXPECT_EQ(results[0], alone);
  EXPECT_EQ(results[1], alone);
}

TEST_F(HostSequence, AJobReplaysTheSavedLineToTheSameFrames) {
  HostInstance* original = configured(config_line(sequence_title().vob, sequence_title().ifo, kOtherNumbers));
  const Rendering expected = render_once(host_, original);
  std::optional<std::string> line = host_.script_line(original);
  ASSERT_TRUE(line.has_value());
  // The paths come back byte for byte through the script language's escapes.
  std::optional<ScriptCall> call = read_script_call(*line);
  ASSERT_TRUE(call.has_value()) << *line;
  EXPECT_EQ(call->method, "Config");
  ASSERT_EQ(call->arguments.size(), 14u);
  EXPECT_EQ(call->arguments[0].text, sequence_title().vob);
  EXPECT_EQ(call->arguments[1].text, sequence_title().ifo);
  const std::string numbers = std::string(", ") + kOtherNumbers + ")";
  EXPECT_EQ(line->substr(line->size() - numbers.size()), numbers);
  EXPECT_EQ(line->find_first_of("\r\n"), std::string::npos);
  for (char c : *line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << *line;

  // The job list: a new instance (init only), then the saved line, then a render.
  HostInstance* replayed = host_.create();
  std::string error;
  ASSERT_TRUE(host_.run_script(replayed, *line, &error)) << error;
  EXPECT_EQ(render_once(host_, replayed), expected);
  EXPECT_EQ(host_.script_line(replayed), line);
}

TEST_F(HostSequence, TheScriptLineIsWholeOrNotAtAll) {
  HostInstance* original = configured(plain_line());
  const std::string line = *host_.script_line(original);
  EXPECT_FALSE(host_.script_line(original, static_cast<int>(line.size())).has_value());
  EXPECT_EQ(host_.script_line(original, static_cast<int>(line.size()) + 1), line);
}

TEST_F(HostSequence, ListTextFitsTheHostsBuffer) {
  HostInstance* fresh = host_.create();
  EXPECT_EQ(host_.list_text(fresh), "");
  HostInstance* english = configured(plain_line());
  EXPECT_EQ(host_.list_text(english), " (English)");
}

TEST_F(HostSequence, AStartThatCannotFindItsFilesSaysWhichAndWhy) {
  const SequenceTitle& title = sequence_title();
  struct Case {
    std::string line;
    std::string file;   // named in the message
    std::string words;  // and the problem
  };
  const Case cases[] = {
      {"", "", "no subtitle source"},  // never configured
      {config_line(title.unindexed_vob, title.unindexed_ifo, kPlainNumbers), title.unindexed_vob,
       "no index for"},
      {config_line(title.stale_vob, title.stale_ifo, kPlainNumbers), "VTS_01_3.VOB",
       "changed since the index was made"},
      {config_line(title.missing_vob, title.ifo, kPlainNumbers), title.missing_vob, "cannot open"},
      {config_line(title.vob, title.missing_vob + ".ifo", kPlainNumbers), title.missing_vob + ".ifo", "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HostInstance* instance = c.line.empty() ? host_.create() : configured(c.line);
    host_.prepare(instance, kWidth, kHeight, kRateHi, kRateLo);
    std::string error;
    EXPECT_FALSE(host_.start(instance, &error));
    EXPECT_FALSE(instance->started);  // the host ended it after the failed start
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
    // Frames of an instance that could not start pass unchanged.
    EXPECT_EQ(render(host_, instance).drawn, 0);
    host_.release(instance);
  }
  // The dialog offers to make the index: the source of an unindexed title is kept for it.
  HostInstance* unindexed = configured(config_line(title.unindexed_vob, title.unindexed_ifo, kPlainNumbers));
  EXPECT_EQ(host_.list_text(unindexed), " (English)");
  // A host without an error function gets the plain failure.
  host_.remove_error_function();
  std::string error;
  EXPECT_FALSE(host_.start(unindexed, &error));
  EXPECT_EQ(error, "");
}

TEST_F(HostSequence, TheModuleUnloadsAndReloadsBetweenSaveAndReplay) {
  HostInstance* original = configured(config_line(sequence_title().gif, "", kOtherNumbers));
  const Rendering expected = render_once(host_, original);
  EXPECT_GT(expected.drawn, 0);
  const std::string line = *host_.script_line(original);
  host_.release(original);
  sequence_module().unload(host_);

  ASSERT_TRUE(sequence_module().load(host_));
  HostInstance* replayed = host_.create();
  std::string error;
  ASSERT_TRUE(host_.run_script(replayed, line, &error)) << error;
  EXPECT_EQ(render_once(host_, replayed), expected);
}

}  // namespace sequence
}  // namespace norvix::testing
