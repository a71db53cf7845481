// The host's sequence, case by case: clones through the copy callback and the Filters dialog's
// Cancel and OK, "Add copy" rendering on two threads at once, the job list's script replay,
// start failures through the host's error function, the host's text buffers, and the module's
// unload and reload. Compiled into the native host tests and the wine program of the real DLL.
#include "tests/module/host_sequence.h"

#include <filesystem>

namespace norvix::testing::sequence {
namespace {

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
  EXPECT_STREQ(r.script_object->func_list[0].arg_list, "0ssiiiiiiiiiiiii");
  // Lines saved before the title came replay through the overload after it.
  EXPECT_EQ(r.script_object->func_list[1].name, nullptr);
  EXPECT_STREQ(r.script_object->func_list[1].arg_list, "0ssiiiiiiiiiiii");
  EXPECT_EQ(r.script_object->func_list[2].func_ptr, nullptr);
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
  // The line configured was one saved before the title came (14 arguments): it replays, and
  // is saved again with the title, 0 for the VOB order.
  ASSERT_EQ(call->arguments.size(), 15u);
  EXPECT_EQ(call->arguments[0].text, sequence_title().vob);
  EXPECT_EQ(call->arguments[1].text, sequence_title().ifo);
  const std::string numbers = std::string(", ") + kOtherNumbers + ", 0)";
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

TEST_F(HostSequence, ALineWithATitlePlaysThatTitleOfTheDisc) {
  const std::string line = config_line(sequence_title().vob, sequence_title().ifo, std::string(kOtherNumbers) + ", 1");
  const std::string folder = sequence_title().vob.substr(0, sequence_title().vob.find_last_of("/\\") + 1);
  const std::string manager = folder + "VIDEO_TS.IFO";
  std::filesystem::remove(manager);
  // Without the disc's VIDEO_TS.IFO beside the VOB files the titles are unknown: start says so.
  HostInstance* lost = host_.create();
  std::string error;
  ASSERT_TRUE(host_.run_script(lost, line, &error)) << error;
  EXPECT_FALSE(host_.start(lost, &error));
  EXPECT_NE(error.find("VIDEO_TS.IFO"), std::string::npos) << error;
  std::filesystem::copy_file(sequence_title().video_manager, manager);
  HostInstance* titled = configured(line);
  std::optional<std::string> saved = host_.script_line(titled);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->substr(saved->size() - 4), ", 1)");
  EXPECT_GT(render_once(host_, titled).drawn, 0);
  HostInstance* missing = host_.create();
  ASSERT_TRUE(host_.run_script(
      missing, config_line(sequence_title().vob, sequence_title().ifo, std::string(kOtherNumbers) + ", 7"), &error));
  EXPECT_FALSE(host_.start(missing, &error));
  EXPECT_NE(error.find("no title 7"), std::string::npos) << error;
  std::filesystem::remove(manager);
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
      {config_line(title.unindexed_vob, title.unindexed_ifo, kPlainNumbers), title.unindexed_vob, "no index for"},
      {config_line(title.stale_vob, title.stale_ifo, kPlainNumbers), "VTS_01_3.VOB",
       "changed since the index was made"},
      {config_line(title.hostile_vob, title.hostile_ifo, kPlainNumbers), "VTS_01_1.idx", "is more than the"},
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

// A VobSub pair made by mkvextract, set by a script line as the dialog sets it: it draws, a
// job replays its saved line to the same frames, and forced-only keeps its two forced units.
TEST_F(HostSequence, AVobSubPairDrawsAndAJobReplaysItsLine) {
  const char* const all = "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
  const char* const forced = "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0";
  HostInstance* original = configured(config_line(sequence_title().vobsub, "", all));
  EXPECT_EQ(host_.list_text(original), " (English)");
  const Rendering expected = render_once(host_, original);
  EXPECT_GT(expected.drawn, 0);
  const std::optional<std::string> line = host_.script_line(original);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(read_script_call(*line)->arguments[0].text, sequence_title().vobsub);

  HostInstance* replayed = host_.create();
  std::string error;
  ASSERT_TRUE(host_.run_script(replayed, *line, &error)) << error;
  EXPECT_EQ(render_once(host_, replayed), expected);
  EXPECT_EQ(host_.script_line(replayed), line);

  const Rendering only_forced = render_once(host_, configured(config_line(sequence_title().vobsub, "", forced)));
  EXPECT_GT(only_forced.drawn, 0);
  EXPECT_LT(only_forced.drawn, expected.drawn);
}

}  // namespace
}  // namespace norvix::testing::sequence
