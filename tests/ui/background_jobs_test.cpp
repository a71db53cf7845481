// The index and export jobs: the buttons while they run and after, the progress caption,
// stop requests, and a second run — with a real worker thread where it matters.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "source/gif/gif_subpicture_source.h"
#include "source/common/byte_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/throwing_source.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/job_progress.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace norvix::testing {
namespace {
using namespace ui;

// Holds the worker inside its first progress report whose caption starts with `prefix`, until
// the test opens it.
class Gate {
 public:
  explicit Gate(std::string prefix) : prefix_(std::move(prefix)) {}
  void on_caption(const std::string& caption) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (used_ || caption.compare(0, prefix_.size(), prefix_) != 0) return;
    used_ = true;
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool wait_reached() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return reached_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::string prefix_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool used_ = false;
  bool reached_ = false;
  bool open_ = false;
};

class BackgroundJobsTest : public DialogFixture {
 protected:
  // The sample title set selected without its index, as the user finds it first.
  void select_sample_dvd() {
    copy_sample_dvd();
    open();
    services.file_answers.push_back(chosen({folder + "/VTS_01_1.VOB"}, kBothOptions));
    view.click(kSelectButton);
    ASSERT_NE(fi->source, nullptr);
    ASSERT_FALSE(view.enabled(kOkButton));
  }
  void expect_idle_buttons(bool ok, bool export_enabled, bool create_index) {
    EXPECT_EQ(view.text(kCreateIndexButton), "Create &index...");
    EXPECT_EQ(view.text(kSaveGifButton), "Save to &gif...");
    EXPECT_TRUE(view.enabled(kCancelButton));
    EXPECT_TRUE(view.enabled(kSelectButton));
    EXPECT_EQ(view.enabled(kOkButton), ok);
    EXPECT_EQ(view.enabled(kSaveGifButton), export_enabled);
    EXPECT_EQ(view.enabled(kCreateIndexButton), create_index);
    EXPECT_FALSE(job_running);
    EXPECT_EQ(view.caption(), "Filter: Norvix");
  }
  FileDialogResult save_answer(const std::string& path, uint32_t custom) {
    FileDialogResult result;
    result.paths = {path};
    result.custom_data = custom;
    return result;
  }
  size_t exported_languages(const std::string& path) {
    GifSubpictureSource gif(path, 0, nullptr);
    return gif.language_codes.size();
  }

 public:
  // For a child process: one click of a job's button, and what it told the user.
  void run_limited(int button) { view.click(button); }
  const std::vector<FakeServices::Message>& messages() const { return services.messages; }
};

TEST_F(BackgroundJobsTest, ProgressReportsShowInTheCaption) {
  const struct {
    const char* text;
    float fraction;
    bool finished;
    bool running;
    std::vector<std::string> captions;
  } cases[] = {
      {"Indexing...", 0.25f, false, true, {"Indexing... 25.00% ready"}},
      {"Indexing...", 0.123456f, false, true, {"Indexing... 12.35% ready"}},
      {"Indexing...", 0.0f, false, true, {"Indexing... 0.00% ready"}},
      {"Indexing finished", 1.0f, true, true, {"Indexing finished 100.00% ready", "Filter: Norvix"}},
      {"Saving gif...", 0.5f, false, false, {"Saving gif... 50.00% ready", "Filter: Norvix"}},
      {"Saved gif", 1.0f, true, false, {"Saved gif 100.00% ready", "Filter: Norvix"}},
  };
  for (const auto& c : cases) {
    FakeDialogView window;
    job_window = &window;
    job_running = c.running;
    EXPECT_EQ(report_progress(c.text, c.fraction, c.finished), c.running) << c.text << " " << c.fraction;
    EXPECT_EQ(window.captions(), c.captions) << c.text << " " << c.fraction;
  }
  // Without a window (none started a job) the answer is all there is.
  job_window = nullptr;
  job_running = true;
  EXPECT_TRUE(report_progress("Indexing...", 0.5f, false));
}

TEST_F(BackgroundJobsTest, AJobWithoutASourceOnlyTogglesTheButtons) {
  // The buttons are disabled without a source; commands that come all the same (posted ones)
  // run a job that has nothing to work on.
  open();
  view.enable(kOkButton, true);
  dialog().command(kCreateIndexButton, Notification::kClicked);
  EXPECT_EQ(services.workers_started, 1);
  EXPECT_EQ(view.deliver_posted(), 1);
  expect_idle_buttons(false, false, false);  // the job's own button keeps its state
  EXPECT_TRUE(view.control(kLanguageList).items.empty());
  EXPECT_EQ(fi->source, nullptr);

  services.file_answers.push_back(save_answer(temp_dir() + "/nothing.gif", 0));
  dialog().command(kSaveGifButton, Notification::kClicked);
  EXPECT_EQ(view.deliver_posted(), 1);
  // Without a source nothing may offer to use it, an export's OK included.
  expect_idle_buttons(false, false, false);
  EXPECT_FALSE(file_exists(temp_dir() + "/nothing.gif"));
}

TEST_F(BackgroundJobsTest, AFailedIndexRunRebuildsTheListAndLeavesNothingToApply) {
  std::vector<std::string> paths = make_files({"VTS_01_1.VOB"});
  SubpictureSource* source = install_source(paths, paths[0]);
  source->language_codes = {0x656E};
  *fi->index_path = folder + "/no/such/folder/VTS_01_1.idx";  // cannot be written
  open();
  view.click(kCreateIndexButton);
  EXPECT_EQ(services.workers_started, 1);
  expect_idle_buttons(false, false, true);
  EXPECT_EQ(language_names(), std::vector<std::string>{"English"});
}

TEST_F(BackgroundJobsTest, StopDuringIndexingThenASecondCompleteRun) {
  select_sample_dvd();
  const std::string index_path = *fi->index_path;
  services.worker_mode = FakeServices::WorkerMode::kThread;
  Gate gate("Indexing...");
  view.on_caption = [&gate](const std::string& caption) { gate.on_caption(caption); };

  view.click(kCreateIndexButton);
  ASSERT_TRUE(gate.wait_reached());
  // Running: the bar stands where the first report put it, the line beside it says the rate and
  // the time left (unknown at the first report, before any time has passed).
  const int first_steps = view.control(kJobProgress).progress;
  EXPECT_GT(first_steps, 0);
  EXPECT_LT(first_steps, kProgressSteps);
  EXPECT_EQ(view.text(kJobStatus), "0.0 MB/s, --:-- left");
  // Running: the job's button is the stop button; nothing may end the dialog or replace the source.
  EXPECT_EQ(view.text(kCreateIndexButton), "Sto&p");
  EXPECT_TRUE(view.enabled(kCreateIndexButton));
  for (int id : {kCancelButton, kOkButton, kSaveGifButton, kSelectButton}) EXPECT_FALSE(view.enabled(id)) << id;
  EXPECT_TRUE(view.enabled(kLanguageList));
  view.press_escape();
  EXPECT_FALSE(view.ended());
  dialog().command(kSelectButton, Notification::kClicked);
  EXPECT_EQ(services.file_dialogs.size(), 1u) << "no selection while the worker owns the source";

  view.click(kCreateIndexButton);
  EXPECT_FALSE(job_running);
  EXPECT_EQ(view.caption(), "Stopping thread, please wait...");
  EXPECT_EQ(view.text(kCreateIndexButton), "Sto&p");
  // A click while the stopped worker has not ended starts nothing.
  view.click(kCreateIndexButton);
  EXPECT_EQ(services.workers_started, 1);
  EXPECT_EQ(view.caption(), "Stopping thread, please wait...");

  gate.open();
  ASSERT_TRUE(finish_worker());
  std::vector<std::string> captions = view.captions();
  ASSERT_GE(captions.size(), 3u);
  EXPECT_EQ(captions[captions.size() - 3], "Stopping thread, please wait...");
  EXPECT_EQ(captions[captions.size() - 2].find("Indexing... "), 0u) << "the next report, which stops";
  expect_idle_buttons(false, false, true);
  for (const auto& table : fi->source->entries) EXPECT_TRUE(table.empty());
  EXPECT_FALSE(file_exists(index_path));
  EXPECT_EQ(language_names(), (std::vector<std::string>{"English", "Deutsch", "Francais"}));
  EXPECT_EQ(view.text(kJobStatus), "indexing stopped; no index written");
  EXPECT_EQ(view.control(kJobProgress).progress, 0);
  EXPECT_TRUE(services.messages.empty()) << "the stop the user asked for needs no message box";

  // Again, to the end.
  view.click(kCreateIndexButton);
  EXPECT_EQ(services.workers_started, 2);
  ASSERT_TRUE(finish_worker());
  expect_idle_buttons(true, true, true);
  EXPECT_TRUE(file_exists(index_path));
  EXPECT_FALSE(fi->source->entries[0].empty());
  captions = view.captions();
  ASSERT_GE(captions.size(), 2u);
  EXPECT_EQ(captions[captions.size() - 2], "Indexing finished 100.00% ready");
  EXPECT_EQ(language_names(), (std::vector<std::string>{"English", "Deutsch", "Francais"}));
  EXPECT_EQ(view.list_selection(kLanguageList), 0);
  EXPECT_EQ(view.text(kJobStatus), "15 subtitles in 3 languages indexed");
  EXPECT_EQ(view.control(kJobProgress).progress, kProgressSteps);

  // A third run, stopped: the index of the second stays loaded, and OK and the export usable.
  const SubpictureSource* indexed = fi->source;
  const std::vector<uint8_t> index_file = read_file(index_path);
  Gate again("Indexing...");
  view.on_caption = [&again](const std::string& caption) { again.on_caption(caption); };
  services.worker_mode = FakeServices::WorkerMode::kThread;
  view.click(kCreateIndexButton);
  ASSERT_TRUE(again.wait_reached());
  view.click(kCreateIndexButton);  // Stop
  again.open();
  ASSERT_TRUE(finish_worker());
  view.on_caption = nullptr;
  expect_idle_buttons(true, true, true);
  EXPECT_EQ(fi->source, indexed);
  EXPECT_EQ(fi->source->entries[0].size(), 5u);
  EXPECT_EQ(read_file(index_path), index_file);
  EXPECT_EQ(view.text(kJobStatus), "indexing stopped; the index loaded before stays");
}

TEST(JobProgressText, RateAndTimeLeft) {
  const JobMeasure bytes{50e6, 1e6, "MB/s"};
  const JobMeasure subtitles{400, 1, "subtitles/s"};
  EXPECT_EQ(rate_text(bytes, 0.25, 2), "6.2 MB/s, 0:06 left");  // 12.5 MB in 2 s, 3 times that to go
  EXPECT_EQ(rate_text(subtitles, 0.5, 30), "6.7 subtitles/s, 0:30 left");
  EXPECT_EQ(rate_text(bytes, 0.1, 400), "0.0 MB/s, 1:00:00 left");
  EXPECT_EQ(rate_text(bytes, 0, 5), "0.0 MB/s, --:-- left") << "nothing done: no estimate";
  EXPECT_EQ(rate_text(bytes, 0.5, 0), "0.0 MB/s, --:-- left") << "no time passed";
  EXPECT_EQ(rate_text(bytes, 1e-9, 1000), "0.0 MB/s, --:-- left") << "beyond 100 hours";
  EXPECT_EQ(rate_text(bytes, 1.5, 10), "5.0 MB/s, 0:00 left") << "a fraction past the end counts as done";
  EXPECT_EQ(progress_steps(0.5), 500);
  EXPECT_EQ(progress_steps(-1), 0);
  EXPECT_EQ(progress_steps(2), kProgressSteps);
}

TEST(JobProgressText, TheEndLines) {
  EXPECT_EQ(short_path("C:\\Videos\\film.mks"), "\u2026\\film.mks");
  EXPECT_EQ(short_path("/home/me/film.mks"), "\u2026/film.mks");
  EXPECT_EQ(short_path("film.mks"), "film.mks");
  EXPECT_EQ(exported_text(412, "\u2026\\film.mks"), "exported 412 subtitles to \u2026\\film.mks");
  EXPECT_EQ(exported_text(1, "x.gif"), "exported 1 subtitle to x.gif");
  DvdTitleSource source(0, nullptr);
  source.entries[0].resize(400);
  source.entries[3].resize(11);
  source.entries[31].resize(1);
  EXPECT_EQ(indexed_text(source), "412 subtitles in 3 languages indexed");
  DvdTitleSource one(0, nullptr);
  one.entries[2].resize(1);
  EXPECT_EQ(indexed_text(one), "1 subtitle in 1 language indexed");
}

TEST_F(BackgroundJobsTest, AStopAfterTheLastOrdinaryReportDoesNotStopTheRun) {
  select_sample_dvd();
  services.worker_mode = FakeServices::WorkerMode::kThread;
  Gate gate("Indexing finished");
  view.on_caption = [&gate](const std::string& caption) { gate.on_caption(caption); };
  view.click(kCreateIndexButton);
  ASSERT_TRUE(gate.wait_reached());
  view.click(kCreateIndexButton);
  EXPECT_EQ(view.caption(), "Stopping thread, please wait...");
  gate.open();
  ASSERT_TRUE(finish_worker());
  expect_idle_buttons(true, true, true);
  EXPECT_TRUE(file_exists(*fi->index_path));
}

TEST_F(BackgroundJobsTest, AWorkerThatCannotStartLeavesTheJobIdle) {
  select_sample_dvd();
  services.worker_mode = FakeServices::WorkerMode::kFail;
  view.click(kCreateIndexButton);
  EXPECT_FALSE(job_running);
  EXPECT_FALSE(worker_alive);
  EXPECT_EQ(view.text(kCreateIndexButton), "Create &index...");
  services.worker_mode = FakeServices::WorkerMode::kInline;
  view.click(kCreateIndexButton);
  EXPECT_TRUE(view.enabled(kOkButton));
}

// Commands queued right behind a job's start, while its worker lives, and again after the
// worker has returned but before the dialog's thread has served its end: nothing ends the
// dialog, replaces the source, opens a file dialog, stops the job through the other job's
// button or starts a second worker; the buttons come back only with the end.
TEST_F(BackgroundJobsTest, CommandsBehindAJobNeverEndTheDialogOrReplaceTheSource) {
  const struct {
    const char* name;
    int button;
    int other_button;
    const char* first_report;
    const char* last_report;
  } jobs[] = {
      {"index", kCreateIndexButton, kSaveGifButton, "Indexing...", "Indexing finished 100.00% ready"},
      {"export", kSaveGifButton, kCreateIndexButton, "Saving gif...", "Saved gif 100.00% ready"},
  };
  select_sample_dvd();
  view.click(kCreateIndexButton);  // inline: the index the export needs
  ASSERT_TRUE(view.enabled(kOkButton));
  services.worker_mode = FakeServices::WorkerMode::kThread;
  int workers = services.workers_started;
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.name);
    Gate gate(job.first_report);
    view.on_caption = [&gate](const std::string& caption) { gate.on_caption(caption); };
    const SubpictureSource* before = fi->source;
    const std::string source_path = *fi->source_path;
    if (job.button == kSaveGifButton) services.file_answers.push_back(save_answer(folder + "/held.gif", 0));
    view.click(job.button);
    // The buttons are taken before the worker runs.
    for (int id : {kCancelButton, kOkButton, job.other_button, kSelectButton}) EXPECT_FALSE(view.enabled(id)) << id;
    const size_t file_dialogs = services.file_dialogs.size();
    // The refused commands, twice: while the worker is held in its first report, and after it
    // has returned with its end still waiting for the dialog's thread. Cancel is also what
    // Escape sends; the close box asks close_allowed.
    auto post_commands = [&] {
      for (int id : {kOkButton, kCancelButton, kSelectButton, job.other_button}) {
        dialog().command(id, Notification::kClicked);
      }
      EXPECT_FALSE(dialog().close_allowed());
      EXPECT_FALSE(view.ended()) << "the dialog ended under the worker";
      EXPECT_EQ(fi->source, before) << "the source was replaced under the worker";
      EXPECT_EQ(*fi->source_path, source_path);
      EXPECT_EQ(services.file_dialogs.size(), file_dialogs) << "a file dialog was shown under the worker";
      EXPECT_TRUE(job_running) << "the other job's button stopped the job";
      EXPECT_EQ(services.workers_started, workers + 1);
      EXPECT_EQ(view.text(job.button), "Sto&p");
      for (int id : {kCancelButton, kOkButton, job.other_button, kSelectButton}) EXPECT_FALSE(view.enabled(id)) << id;
    };
    ASSERT_TRUE(gate.wait_reached());
    post_commands();
    gate.open();
    ASSERT_TRUE(services.wait_for_workers(120000));
    ASSERT_EQ(view.pending_posts(), 1) << "the worker posts its end";
    post_commands();

    // The end, served by the dialog's thread, gives everything back.
    EXPECT_EQ(view.deliver_posted(), 1);
    const std::vector<std::string> captions = view.captions();
    ASSERT_GE(captions.size(), 2u);
    EXPECT_EQ(captions[captions.size() - 2], job.last_report);
    expect_idle_buttons(true, true, true);
    if (job.button == kCreateIndexButton) {
      EXPECT_NE(fi->source, before) << "the index run's copy, with its new tables, is the source now";
    } else {
      EXPECT_EQ(fi->source, before);
    }
    EXPECT_FALSE(fi->source->entries[0].empty());
    EXPECT_TRUE(dialog().close_allowed());
    ++workers;
  }
  view.click(kOkButton);
  EXPECT_EQ(view.ended(), 0);
}

// The instance's source is the dialog thread's alone: a job works on a copy. A host may copy
// the instance in the middle of a job (on the dialog's thread) and gets the state from before
// the job, complete; the worker never touches it.
TEST_F(BackgroundJobsTest, DuringAJobTheInstanceKeepsTheSourceAsItWasBeforeIt) {
  select_sample_dvd();
  view.click(kCreateIndexButton);
  const std::vector<SubpictureEntry> indexed = fi->source->entries[0];
  ASSERT_FALSE(indexed.empty());
  services.worker_mode = FakeServices::WorkerMode::kThread;
  Gate gate("Indexing...");
  view.on_caption = [&gate](const std::string& caption) { gate.on_caption(caption); };
  view.click(kCreateIndexButton);  // indexing again clears the tables it works on first
  ASSERT_TRUE(gate.wait_reached());
  EXPECT_EQ(fi->source->entries[0].size(), indexed.size()) << "the worker cleared the instance's tables";
  std::unique_ptr<SubpictureSource> copy(fi->source->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->entries[0].size(), indexed.size());
  EXPECT_EQ(copy->files().size(), 3u);
  // The copy decodes while the worker reads the same files through its own handle.
  EXPECT_TRUE(copy->decode(0));
  EXPECT_TRUE(fi->source->decode(0));
  gate.open();
  ASSERT_TRUE(finish_worker());
  EXPECT_EQ(fi->source->entries[0].size(), indexed.size());
  EXPECT_EQ(copy->entries[0].size(), indexed.size());
}

// A dialog whose window went away under a running worker (destroyed from outside) never serves
// the end: the worker frees the job itself and the module can start jobs again.
TEST_F(BackgroundJobsTest, AWorkerWhoseDialogIsGoneTidiesUpItself) {
  select_sample_dvd();
  services.worker_mode = FakeServices::WorkerMode::kThread;
  Gate gate("Indexing...");
  view.on_caption = [&gate](const std::string& caption) { gate.on_caption(caption); };
  SubpictureSource* before = fi->source;
  view.click(kCreateIndexButton);
  ASSERT_TRUE(gate.wait_reached());
  forget_job_window(&view);
  EXPECT_FALSE(job_running) << "the job is asked to stop";
  view.close_window();
  gate.open();
  ASSERT_TRUE(services.wait_for_workers(120000));
  EXPECT_EQ(view.pending_posts(), 0);
  EXPECT_FALSE(job_active());
  EXPECT_EQ(fi->source, before);
}

// The dialog went away under a worker and the user opened it again before the worker ended: the
// new showing enables OK (it has a source), but OK, Cancel and the job buttons do nothing until
// the earlier worker is gone, since its end would otherwise meet an instance already handed
// back to the host.
TEST_F(BackgroundJobsTest, OkIsRefusedWhileAWorkerOfAnEarlierShowingLives) {
  select_sample_dvd();
  view.click(kCreateIndexButton);  // indexed: a later showing has something to apply
  services.worker_mode = FakeServices::WorkerMode::kThread;
  Gate gate("Indexing...");
  view.on_caption = [&gate](const std::string& caption) { gate.on_caption(caption); };
  view.click(kCreateIndexButton);
  ASSERT_TRUE(gate.wait_reached());
  forget_job_window(&view);
  view.close_window();

  FakeDialogView again;
  DialogSession again_session;
  again.dispatch = [&](int id, Notification n) { ConfigDialog(fi, &again, &services, &again_session).command(id, n); };
  ConfigDialog(fi, &again, &services, &again_session).initialise();
  ASSERT_TRUE(again.enabled(kOkButton));
  again.click(kOkButton);
  EXPECT_FALSE(again.ended()) << "OK ended the dialog while the earlier worker lives";
  again.press_escape();
  EXPECT_FALSE(again.ended()) << "Cancel ended the dialog while the earlier worker lives";
  again.click(kCreateIndexButton);
  EXPECT_EQ(services.workers_started, 2) << "a second worker started beside the first";

  gate.open();
  ASSERT_TRUE(services.wait_for_workers(120000));
  ASSERT_FALSE(job_active());
  again.click(kOkButton);
  EXPECT_EQ(again.ended(), 0);
}

TEST_F(BackgroundJobsTest, TheExportAsksForATargetAndWritesTheChosenLanguages) {
  select_sample_dvd();
  view.click(kCreateIndexButton);
  ASSERT_TRUE(view.enabled(kSaveGifButton));

  // Not confirmed: no job, nothing stored.
  view.click(kSaveGifButton);
  ASSERT_EQ(services.file_dialogs.size(), 2u);
  EXPECT_EQ(
      services.file_dialogs[1],
      (FakeServices::FileDialogCall{
          true, "gif", "Gif (*.gif)|*.gif|VobSub (*.idx, *.sub)|*.idx;*.sub|Matroska (*.mks, *.mkv)|*.mks;*.mkv||",
          0x880064u, FileDialogTemplate::kSaveOptions}));
  EXPECT_EQ(services.workers_started, 1);
  EXPECT_EQ(*fi->gif_path, "");

  // "Export only the selected language" checked (as the dialog starts): the language in the list.
  view.list_select(kLanguageList, 1);
  services.file_answers.push_back(save_answer(folder + "/german.gif", kOptionSelectedLanguageOnly));
  view.click(kSaveGifButton);
  EXPECT_EQ(*fi->gif_path, folder + "/german.gif") << "the full path of the chosen file";
  EXPECT_FALSE(fi->export_all_languages);
  EXPECT_EQ(fi->source->selected_substream(), 1) << "taken from the list at once";
  expect_idle_buttons(true, true, true);
  EXPECT_EQ(exported_languages(folder + "/german.gif"), 1u);
  EXPECT_EQ(view.text(kJobStatus), "exported 5 subtitles to \u2026/german.gif");
  EXPECT_EQ(view.control(kJobProgress).progress, kProgressSteps);

  // Unchecked: every language.
  services.file_answers.push_back(save_answer(folder + "/all.gif", 0));
  view.click(kSaveGifButton);
  EXPECT_TRUE(fi->export_all_languages);
  expect_idle_buttons(true, true, true);
  EXPECT_EQ(exported_languages(folder + "/all.gif"), 3u);
  EXPECT_EQ(view.text(kJobStatus), "exported 15 subtitles to \u2026/all.gif");

  // The chosen file's type is the format: a VobSub pair, a Matroska file.
  services.file_answers.push_back(save_answer(folder + "/all.idx", 0));
  view.click(kSaveGifButton);
  expect_idle_buttons(true, true, true);
  const std::vector<uint8_t> idx = testing::read_file(folder + "/all.idx");
  EXPECT_EQ(std::string(idx.begin(), idx.end()).rfind("# VobSub index file, v7", 0), 0u);
  EXPECT_EQ(testing::read_file(folder + "/all.sub").size() % 2048, 0u);
  services.file_answers.push_back(save_answer(folder + "/all.mks", 0));
  view.click(kSaveGifButton);
  expect_idle_buttons(true, true, true);
  const std::vector<uint8_t> mks = testing::read_file(folder + "/all.mks");
  ASSERT_GE(mks.size(), 4u);
  EXPECT_EQ(ByteView(mks.data(), mks.size()).be32(0), 0x1A45DFA3u) << "an EBML header";

  // A target that cannot be created: OK comes back, the export does not.
  services.file_answers.push_back(save_answer(folder + "/no/such/folder/x.gif", 0));
  view.click(kSaveGifButton);
  expect_idle_buttons(true, false, true);
}

TEST_F(BackgroundJobsTest, WhileAnExportRunsOnlyItsStopButtonWorks) {
  select_sample_dvd();
  view.click(kCreateIndexButton);
  services.worker_mode = FakeServices::WorkerMode::kThread;
  Gate gate("Saving gif...");
  view.on_caption = [&gate](const std::string& caption) { gate.on_caption(caption); };
  services.file_answers.push_back(save_answer(folder + "/subs.gif", 0));
  view.click(kSaveGifButton);
  ASSERT_TRUE(gate.wait_reached());
  EXPECT_EQ(view.text(kSaveGifButton), "Sto&p");
  EXPECT_TRUE(view.enabled(kSaveGifButton));
  for (int id : {kCancelButton, kOkButton, kCreateIndexButton, kSelectButton}) EXPECT_FALSE(view.enabled(id)) << id;
  view.click(kSaveGifButton);
  EXPECT_EQ(view.caption(), "Stopping thread, please wait...");
  EXPECT_EQ(services.file_dialogs.size(), 2u) << "a stop request shows no dialog";
  gate.open();
  ASSERT_TRUE(finish_worker());
  EXPECT_EQ(view.text(kSaveGifButton), "Save to &gif...");
  EXPECT_TRUE(view.enabled(kOkButton));
  EXPECT_TRUE(view.enabled(kCancelButton));
  EXPECT_TRUE(view.enabled(kCreateIndexButton));
  EXPECT_FALSE(job_running);
}

TEST_F(BackgroundJobsTest, AfterExportingAGifSourceItStillCannotBeIndexed) {
  select_sample_dvd();
  view.click(kCreateIndexButton);
  services.file_answers.push_back(save_answer(folder + "/subs.gif", 0));
  view.click(kSaveGifButton);
  ASSERT_TRUE(file_exists(folder + "/subs.gif"));

  services.file_answers.push_back(chosen({folder + "/subs.gif"}, kBothOptions));
  view.click(kSelectButton);
  EXPECT_EQ(language_names(), (std::vector<std::string>{"English", "Deutsch", "Francais"}));
  ASSERT_FALSE(view.enabled(kCreateIndexButton));
  services.file_answers.push_back(save_answer(folder + "/again.gif", 0));
  view.click(kSaveGifButton);
  expect_idle_buttons(true, true, false);
  EXPECT_EQ(exported_languages(folder + "/again.gif"), 3u);
}

// ---- every ending the user is told of: one message box, naming the file and the reason in the
// words the command line uses, after the buttons are back; a complete job shows none.

TEST_F(BackgroundJobsTest, ACompleteJobShowsNoMessage) {
  select_sample_dvd();
  view.click(kCreateIndexButton);
  services.file_answers.push_back(save_answer(folder + "/all.gif", 0));
  view.click(kSaveGifButton);
  expect_idle_buttons(true, true, true);
  EXPECT_TRUE(services.messages.empty());
}

// Nothing thrown on the worker leaves it: the job fails, the dialog hears of its end and gives
// the buttons back, and the user is told why, on the dialog's thread as for any failure.
TEST_F(BackgroundJobsTest, AJobWhoseWorkThrowsEndsAsAFailureOfTheJob) {
  for (FakeServices::WorkerMode mode : {FakeServices::WorkerMode::kInline, FakeServices::WorkerMode::kThread}) {
    SCOPED_TRACE(mode == FakeServices::WorkerMode::kInline ? "on the dialog's thread" : "on a thread of its own");
    fresh_folder();
    fi->replace_source(new ThrowingSource(3, report_progress));
    *fi->source_path = folder + "/subs.vob";
    open();
    services.worker_mode = mode;
    services.file_answers.push_back(save_answer(folder + "/subs.gif", 0));
    EXPECT_NO_THROW(view.click(kSaveGifButton));
    ASSERT_TRUE(finish_worker());
    services.worker_mode = FakeServices::WorkerMode::kInline;
    expect_idle_buttons(true, false, false);  // a source that is no VOB title is never indexed
    EXPECT_FALSE(job_active());
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].kind, MessageKind::kError);
    EXPECT_EQ(services.messages[0].text, folder + "/subs.gif: out of memory");
    EXPECT_FALSE(std::filesystem::exists(folder + "/subs.gif"));
    services.messages.clear();
  }
}

// A stopped one, which the user asked for, says so in the job's line alone.
TEST_F(BackgroundJobsTest, AFailedJobEndsWithOneMessageNamingTheFileAndTheReasonAStoppedOneWithItsLine) {
  struct Case {
    const char* what;
    std::function<void()> damage;  // after the selection
    int button;
    const char* target;  // the export's file, in the folder
    MessageKind kind;
    std::vector<std::string> says;  // what the message (a stop: the job's line) contains; "{folder}" is the folder
    bool stop = false;
  };
  const std::vector<Case> cases = {
      {"IFO cut short",
       [&] { std::filesystem::resize_file(folder + "/VTS_01_0.ifo", 300); },
       kCreateIndexButton,
       nullptr,
       MessageKind::kError,
       {"{folder}/VTS_01_0.ifo: at byte "}},
      {"VOB cut short after it was chosen",
       [&] {
         const std::string vob = folder + "/VTS_01_3.VOB";
         std::filesystem::resize_file(vob, std::filesystem::file_size(vob) / 2);
       },
       kCreateIndexButton,
       nullptr,
       MessageKind::kError,
       {"{folder}/VTS_01_3.VOB"}},
      {"VOB gone after it was chosen",
       [&] { std::filesystem::remove(folder + "/VTS_01_2.VOB"); },
       kCreateIndexButton,
       nullptr,
       MessageKind::kError,
       {"{folder}/VTS_01_2.VOB"}},
      {"index folder gone",
       [&] { *fi->index_path = folder + "/gone/VTS_01_1.idx"; },
       kCreateIndexButton,
       nullptr,
       MessageKind::kError,
       {"{folder}/gone/VTS_01_1.idx"}},
      {"index stopped",
       [] {},
       kCreateIndexButton,
       nullptr,
       MessageKind::kInformation,
       {"indexing stopped; no index written"},
       true},
      {"export with a unit that does not decode",
       [&] {
         // An entry that points past every pack: it cannot be decoded.
         auto& units = fi->source->entries[static_cast<size_t>(fi->source->selected_substream())];
         units.push_back(SubpictureEntry{dynamic_cast<DvdTitleSource&>(*fi->source).total_size() + 4096,
                                         units.back().start_ms + 1000});
       },
       kSaveGifButton,
       "damaged.gif",
       MessageKind::kWarning,
       {"{folder}/VTS_01_1.VOB: substream ", " cannot be decoded; left out\n1 of ",
        " subtitle unit(s) could not be exported and were left out of {folder}/damaged.gif"}},
      {"export folder gone", [] {}, kSaveGifButton, "gone/subs.gif", MessageKind::kError, {"{folder}/gone/subs.gif"}},
      {"export stopped",
       [] {},
       kSaveGifButton,
       "stopped.gif",
       MessageKind::kInformation,
       {"export stopped; \xE2\x80\xA6/stopped.gif is as it was"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    select_sample_dvd();
    if (c.button == kSaveGifButton) view.click(kCreateIndexButton);  // the index the export needs
    ASSERT_TRUE(services.messages.empty());
    c.damage();
    std::unique_ptr<Gate> gate;
    if (c.stop) {
      services.worker_mode = FakeServices::WorkerMode::kThread;
      gate = std::make_unique<Gate>(c.button == kCreateIndexButton ? "Indexing..." : "Saving gif...");
      view.on_caption = [&gate](const std::string& caption) { gate->on_caption(caption); };
    }
    // The message box comes with the buttons already given back.
    services.on_message = [&](const FakeServices::Message&) {
      EXPECT_TRUE(view.enabled(kCancelButton));
      EXPECT_FALSE(job_active());
    };
    if (c.target != nullptr) services.file_answers.push_back(save_answer(folder + "/" + c.target, 0));
    view.click(c.button);
    if (c.stop) {
      ASSERT_TRUE(gate->wait_reached());
      view.click(c.button);  // Stop
      gate->open();
      ASSERT_TRUE(finish_worker());
      view.on_caption = nullptr;
      services.worker_mode = FakeServices::WorkerMode::kInline;
    }
    EXPECT_EQ(view.caption(), "Filter: Norvix") << "the caption keeps the last progress report";
    // The bar is full only for what was written (despite a warning).
    EXPECT_EQ(view.control(kJobProgress).progress, c.kind == MessageKind::kWarning ? kProgressSteps : 0);
    if (c.stop) {
      EXPECT_TRUE(services.messages.empty());
      EXPECT_EQ(view.text(kJobStatus), c.says.front());
      continue;
    }
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].kind, c.kind);
    for (std::string part : c.says) {
      const size_t at = part.find("{folder}");
      if (at != std::string::npos) part.replace(at, 8, folder);
      EXPECT_NE(services.messages[0].text.find(part), std::string::npos) << services.messages[0].text;
    }
    services.messages.clear();
    services.on_message = nullptr;
  }
}

#ifndef _WIN32
// In a child process, which alone gets the limit: the job under a file size limit (a full disk
// says "No space left on device" in the same place) shows one error naming its file and the
// system's reason; exits 0 when it did.
void job_under_file_size_limit(BackgroundJobsTest* test, int button, const std::string& file) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{200, 200};
  setrlimit(RLIMIT_FSIZE, &small);
  test->run_limited(button);
  const auto& messages = test->messages();
  std::exit(messages.size() == 1 && messages[0].kind == MessageKind::kError && messages[0].text.find(file) == 0 &&
                    messages[0].text.find("File too large") != std::string::npos
                ? 0
                : 1);
}

TEST_F(BackgroundJobsTest, AFullDiskEndsTheJobWithTheSystemsReason) {
  select_sample_dvd();
  EXPECT_EXIT(job_under_file_size_limit(this, kCreateIndexButton, *fi->index_path), ::testing::ExitedWithCode(0), "");
  view.click(kCreateIndexButton);
  services.file_answers.push_back(save_answer(folder + "/full.gif", 0));
  EXPECT_EXIT(job_under_file_size_limit(this, kSaveGifButton, folder + "/full.gif"), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace norvix::testing
