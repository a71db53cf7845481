// The index and export jobs: the buttons while they run and after, the progress caption,
// stop requests, and a second run — with a real worker thread where it matters.
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gif/gif_subpicture_source.h"
#include "source/byte_view.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/dialog_fixture.h"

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
    EXPECT_EQ(view.text(kCreateIndexButton), "Create index...");
    EXPECT_EQ(view.text(kSaveGifButton), "Save to gif...");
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
  EXPECT_EQ(view.control(kLanguageList).items, std::vector<std::string>{"English"});
}

TEST_F(BackgroundJobsTest, StopDuringIndexingThenASecondCompleteRun) {
  select_sample_dvd();
  const std::string index_path = *fi->index_path;
  services.worker_mode = FakeServices::WorkerMode::kThread;
  Gate gate("Indexing...");
  view.on_caption = [&gate](const std::string& caption) { gate.on_caption(caption); };

  view.click(kCreateIndexButton);
  ASSERT_TRUE(gate.wait_reached());
  // Running: the job's button is the stop button; nothing may end the dialog or replace the source.
  EXPECT_EQ(view.text(kCreateIndexButton), "Stop");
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
  EXPECT_EQ(view.text(kCreateIndexButton), "Stop");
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
  EXPECT_EQ(view.control(kLanguageList).items, (std::vector<std::string>{"English", "Deutsch", "Francais"}));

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
  EXPECT_EQ(view.control(kLanguageList).items, (std::vector<std::string>{"English", "Deutsch", "Francais"}));
  EXPECT_EQ(view.list_selection(kLanguageList), 0);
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
  EXPECT_EQ(view.text(kCreateIndexButton), "Create index...");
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
      EXPECT_EQ(view.text(job.button), "Stop");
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

TEST_F(BackgroundJobsTest, TheExportAsksForATargetAndWritesTheChosenLanguages) {
  select_sample_dvd();
  view.click(kCreateIndexButton);
  ASSERT_TRUE(view.enabled(kSaveGifButton));

  // Not confirmed: no job, nothing stored.
  view.click(kSaveGifButton);
  ASSERT_EQ(services.file_dialogs.size(), 2u);
  EXPECT_EQ(services.file_dialogs[1],
            (FakeServices::FileDialogCall{true, "gif",
                                          "Gif (*.gif)|*.gif|VobSub (*.idx, *.sub)|*.idx;*.sub|Matroska (*.mks, *.mkv)|*.mks;*.mkv||",
                                          0x880064u, FileDialogTemplate::kSaveOptions}));
  EXPECT_EQ(services.workers_started, 1);
  EXPECT_EQ(*fi->gif_path, "");

  // "Export only the selected language" checked (as the dialog starts): the language in the list.
  view.list_select(kLanguageList, 1);
  services.file_answers.push_back(save_answer(folder + "/german.gif", kOptionSelectedLanguageOnly));
  view.click(kSaveGifButton);
  EXPECT_EQ(*fi->gif_path, folder + "/german.gif") << "the full path of the chosen file";
  EXPECT_FALSE(fi->export_all_languages);
  EXPECT_EQ(fi->source->selected_stream(), 1) << "taken from the list at once";
  expect_idle_buttons(true, true, true);
  EXPECT_EQ(exported_languages(folder + "/german.gif"), 1u);

  // Unchecked: every language.
  services.file_answers.push_back(save_answer(folder + "/all.gif", 0));
  view.click(kSaveGifButton);
  EXPECT_TRUE(fi->export_all_languages);
  expect_idle_buttons(true, true, true);
  EXPECT_EQ(exported_languages(folder + "/all.gif"), 3u);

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
  EXPECT_EQ(view.text(kSaveGifButton), "Stop");
  EXPECT_TRUE(view.enabled(kSaveGifButton));
  for (int id : {kCancelButton, kOkButton, kCreateIndexButton, kSelectButton}) EXPECT_FALSE(view.enabled(id)) << id;
  view.click(kSaveGifButton);
  EXPECT_EQ(view.caption(), "Stopping thread, please wait...");
  EXPECT_EQ(services.file_dialogs.size(), 2u) << "a stop request shows no dialog";
  gate.open();
  ASSERT_TRUE(finish_worker());
  EXPECT_EQ(view.text(kSaveGifButton), "Save to gif...");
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
  EXPECT_EQ(view.control(kLanguageList).items, (std::vector<std::string>{"English", "Deutsch", "Francais"}));
  ASSERT_FALSE(view.enabled(kCreateIndexButton));
  services.file_answers.push_back(save_answer(folder + "/again.gif", 0));
  view.click(kSaveGifButton);
  expect_idle_buttons(true, true, false);
  EXPECT_EQ(exported_languages(folder + "/again.gif"), 3u);
}

}  // namespace
}  // namespace norvix::testing
