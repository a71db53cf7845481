// "Select vob(s)/gif...": the paths found beside the chosen files, the new source, and the
// controls afterwards.
#include <cstring>

#include "gif/gif_writer.h"
#include "platform/file.h"
#include "source/matroska/matroska_ids.h"
#include "source/matroska/matroska_source.h"
#include "tests/support/dvd_builder.h"
#include "tests/support/ebml_builder.h"
#include "tests/support/index_fixtures.h"
#include "tests/support/subpicture_unit_builder.h"
#include "tests/ui/dialog_fixture.h"
#include "source/dvd/source_paths.h"
#include "ui/source_selection.h"

namespace norvix::testing {
namespace {
using namespace ui;

// The tests drive the dialog through queued answers: an answer must be in place before the click
// that opens its dialog, since the results are checked right after the click. Queries, dialogs and
// messages gather in `services` until a test clears them.
class SourceSelectionTest : public DialogFixture {
 protected:
  // Queues one answer, so it suits a selection that opens one file dialog; `nullopt` is a dialog
  // closed without a choice. Tests that expect the IFO dialog as well queue both answers
  // themselves and click directly.
  void select(const std::optional<FileDialogResult>& answer) {
    services.file_answers.push_back(answer);
    view.click(kSelectButton);
  }
  // Reads through `fi->source` without a check, so a test must know that a source is installed
  // before it calls this. The order is the source's own, duplicates included.
  std::vector<std::string> file_paths() {
    std::vector<std::string> paths;
    for (const FileEntry& file : fi->source->files()) paths.push_back(file.path);
    return paths;
  }
  // Searches the whole log since it was last cleared, so a false result also rules out a query by
  // an earlier selection in the same test.
  bool queried(const std::string& path) {
    for (const std::string& q : services.status_queries) {
      if (q == path) return true;
    }
    return false;
  }
};

// A source whose first picture decodes (or not) as the test says, with a known palette.
class ScriptedSource : public DvdTitleSource {
 public:
  ScriptedSource(int substream, ProgressCallback progress, bool decodes)
      : DvdTitleSource(substream, progress), decodes_(decodes) {}
  // A refused decode returns before the palette and the image are touched, yet still counts in
  // `decode_calls` and `last_decoded`, so a test can tell a failed attempt from none.
  Status decode(int n) override {
    ++decode_calls;
    last_decoded = n;
    if (!decodes_) return make_error("no picture for entry " + std::to_string(n));
    // Gives each entry its own value with red and blue apart from entry 1 on: entry 1 is
    // 0x0010AB01, entry 12 is 0x00C0AB0C. A wrong index or a forgotten red/blue swap therefore
    // shows in the brush colours.
    for (size_t k = 0; k < palette.size(); ++k)
      palette[k] = 0x00100000u * static_cast<uint32_t>(k) + 0x0000AB00u + static_cast<uint32_t>(k);
    // Contrast in the high nibble, palette index in the low one.
    image.colors = {0x0F, 0xF1, 0x82, 0x3C};
    image.decoded_entry = n;
    return success();
  }
  int decode_calls = 0;
  // Starts at a number that is no entry, so the check for entry 0 cannot pass unless a decode
  // really took place.
  int last_decoded = -2;

 private:
  bool decodes_;
};

TEST_F(SourceSelectionTest, TheSelectionDialogAsksForVobsOrAGifWithTheOptionsTemplate) {
  open();
  select(std::nullopt);
  ASSERT_EQ(services.file_dialogs.size(), 1u);
  // The call is compared as a whole, so a new file kind must be added here both to the first
  // filter, which joins the patterns, and as a filter of its own.
  EXPECT_EQ(services.file_dialogs[0],
            (FakeServices::FileDialogCall{
                false, "",
                "All supported files|*.vob;*.gif;*.idx;*.sub;*.mkv;*.mks;*.webm;*.ifo|"
                "Ripped Vob(s) (*.vob)|*.vob|Ripped Gif (*.gif)|*.gif|VobSub (*.idx;*.sub)|*.idx;*.sub|"
                "Matroska (*.mkv;*.mks;*.webm)|*.mkv;*.mks;*.webm|"
                "DVD folder or title set (VIDEO_TS.IFO, VTS_*_0.IFO)|*.ifo||",
                0x880264u, FileDialogTemplate::kOpenOptions}));
  // Not confirmed: nothing changed.
  EXPECT_EQ(fi->source, nullptr);
  EXPECT_EQ(*fi->source_path, "");
  EXPECT_FALSE(view.enabled(kCreateIndexButton));
}

// The chosen VOB sits at `paths[1]`, because `make_files` returns the paths in the order of the
// names given. The index path is the chosen file's name with another extension, while the IFO's
// name has its last digit turned to 0.
TEST_F(SourceSelectionTest, AVobInADvdFolderFindsTheIfoTheIndexPathAndTheWholeSequence) {
  std::vector<std::string> paths =
      make_files({"VTS_01_0.ifo", "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB", "VTS_01_4.VOB", "VTS_01_5.VOB"});
  open();
  select(chosen({paths[1]}, kBothOptions));

  ASSERT_NE(fi->source, nullptr);
  EXPECT_EQ(*fi->source_path, folder + "/VTS_01_1.VOB");
  EXPECT_EQ(*fi->ifo_path, folder + "/VTS_01_0.ifo");
  EXPECT_EQ(*fi->index_path, folder + "/VTS_01_1.idx");
  EXPECT_EQ(file_paths(), (std::vector<std::string>{paths[1], paths[2], paths[3], paths[4], paths[5]}));
  // The count covers the chosen file and the four found after it: 1 + 4 = 5. A source of one file
  // shows its bare path instead.
  EXPECT_EQ(view.text(kSourceText), folder + "/VTS_01_1.VOB (5x)");
  // The first candidate came first; the numbered ones from 0 on, stopping at the one found.
  ASSERT_GE(services.status_queries.size(), 2u);
  EXPECT_EQ(services.status_queries[0], folder + "/VTS_01_1.ifo");
  EXPECT_EQ(services.status_queries[1], folder + "/VTS_01_0.ifo");
  EXPECT_FALSE(queried(folder + "/VTS_01_2.ifo"));
  // Numbers 6 to 9 are asked for although 6 is already missing: a search that ended at the first
  // absent file could not notice a later one behind a gap.
  for (const char* later : {"VTS_01_6.VOB", "VTS_01_7.VOB", "VTS_01_8.VOB", "VTS_01_9.VOB"}) {
    EXPECT_TRUE(queried(folder + "/" + later)) << later;
  }
  // No index: nothing to apply or export until one is made.
  EXPECT_FALSE(view.enabled(kOkButton));
  EXPECT_FALSE(view.enabled(kSaveGifButton));
  EXPECT_TRUE(view.enabled(kCreateIndexButton));
  EXPECT_EQ(services.file_dialogs.size(), 1u) << "no IFO dialog";
}

TEST_F(SourceSelectionTest, TheIfoNamedLikeTheVobComesFirstAndEmptyFilesDoNotCount) {
  std::vector<std::string> paths = make_files({"VTS_01_1.ifo", "VTS_01_0.ifo", "VTS_01_1.VOB"});
  open();
  // The IFO option alone is enough here, as one VOB is all the test needs. Both IFO names exist,
  // so the result shows which of them has priority.
  select(chosen({paths[2]}, kOptionIfo));
  EXPECT_EQ(*fi->ifo_path, paths[0]);

  write_file(paths[0], {});  // an empty first candidate: the numbered ones are tried
  select(chosen({paths[2]}, kOptionIfo));
  EXPECT_EQ(*fi->ifo_path, paths[1]);
}

TEST_F(SourceSelectionTest, TheSequenceSearchStartsAfterTheLastSelectedFile) {
  // The candidates that follow a last selected file numbered 3. The rows that search all end their
  // selection with VTS_01_3.VOB, so they can share this list.
  const std::vector<std::string> every = {"VTS_01_4.VOB", "VTS_01_5.VOB", "VTS_01_6.VOB",
                                          "VTS_01_7.VOB", "VTS_01_8.VOB", "VTS_01_9.VOB"};
  // Traced for the first row: the last selected file ends in 3, so 4 to 9 are asked for, 4 and 5
  // exist, and the source gets 3, 4, 5. In the last row the dialog's order is 4, 3; the search
  // starts from 3, the last one and not the highest, and so adds 4 a second time.
  const struct {
    std::vector<std::string> present;   // the folder's VOB files
    std::vector<std::string> selected;  // in the dialog's order
    std::vector<std::string> searched;  // the candidates asked for
    std::vector<std::string> files;     // the source's files afterwards
  } cases[] = {
      // The search goes on to 9, so that a file after a missing one is seen.
      {{"VTS_01_1.VOB", "VTS_01_3.VOB", "VTS_01_4.VOB", "VTS_01_5.VOB"},
       {"VTS_01_3.VOB"},
       every,
       {"VTS_01_3.VOB", "VTS_01_4.VOB", "VTS_01_5.VOB"}},
      {{"VTS_01_8.VOB", "VTS_01_9.VOB"}, {"VTS_01_8.VOB"}, {}, {"VTS_01_8.VOB"}},  // 8: no search
      {{"VTS_01_8.VOB", "VTS_01_9.VOB"}, {"VTS_01_9.VOB"}, {}, {"VTS_01_9.VOB"}},
      {{"VTS_01_1.VOB"}, {"MOVIE.VOB"}, {}, {"MOVIE.VOB"}},  // no digit before the extension
      // The files selected are the user's choice, gaps between them too.
      {{"VTS_01_1.VOB", "VTS_01_3.VOB", "VTS_01_4.VOB"},
       {"VTS_01_1.VOB", "VTS_01_3.VOB"},
       every,
       {"VTS_01_1.VOB", "VTS_01_3.VOB", "VTS_01_4.VOB"}},
      // The search does not skip a file the selection already holds.
      {{"VTS_01_3.VOB", "VTS_01_4.VOB", "VTS_01_5.VOB"},
       {"VTS_01_4.VOB", "VTS_01_3.VOB"},
       every,
       {"VTS_01_4.VOB", "VTS_01_3.VOB", "VTS_01_4.VOB", "VTS_01_5.VOB"}},
  };
  for (const auto& c : cases) {
    // Files left by the row before would be found by this row's search, so each row starts from a
    // folder of its own.
    fresh_folder();
    std::vector<std::string> names = c.present;
    // Both title names get an IFO beside them, so that the IFO option finds one in each row and no
    // second dialog asks for an answer that was not queued.
    names.insert(names.end(), {"VTS_01_0.ifo", "MOVIE.VOB", "MOVIE.ifo"});
    make_files(names);
    std::vector<std::string> selected;
    for (const std::string& name : c.selected) selected.push_back(folder + "/" + name);
    // The log runs on from row to row; without this the candidates of the rows before would be
    // counted again.
    services.status_queries.clear();
    open();
    select(chosen(selected, kBothOptions));
    ASSERT_NE(fi->source, nullptr) << c.selected[0];
    std::vector<std::string> searched;
    // Keeps the VOB queries and drops those for IFO and index files. The extension has to match
    // regardless of case, as the names end in ".VOB". The comparison below is exact, so order and
    // repeats count too.
    for (const std::string& q : services.status_queries) {
      if (has_extension(q, ".vob")) searched.push_back(q.substr(folder.size() + 1));
    }
    EXPECT_EQ(searched, c.searched) << c.selected[0];
    std::vector<std::string> files;
    // Cuts the folder and the one separator after it, which leaves the bare names used in the
    // table.
    for (const std::string& path : file_paths()) files.push_back(path.substr(folder.size() + 1));
    EXPECT_EQ(files, c.files) << c.selected[0];
    // The queued answer was used up, so none is left to be taken by the next row's dialog.
    EXPECT_EQ(services.file_answers.size(), 0u);
  }
}

TEST_F(SourceSelectionTest, WithoutTheSequenceOptionOnlyTheSelectionIsAdded) {
  std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.VOB", "VTS_01_2.VOB", "missing.VOB"});
  // The file is made and then removed, which leaves a well-formed path in the right folder with
  // nothing behind it.
  std::remove(paths[3].c_str());
  open();
  select(chosen({paths[1], paths[3]}, kOptionIfo));
  EXPECT_EQ(file_paths(), std::vector<std::string>{paths[1]}) << "a file that does not exist is left out";
  EXPECT_EQ(view.text(kSourceText), paths[1]);
}

// VTS_01_1.ifo and VTS_01_0.ifo both lie beside the VOB and would be found by the search, so the
// dialog appears because of the missing option and not for lack of a file.
TEST_F(SourceSelectionTest, WithoutTheIfoOptionTheIfoDialogIsAlwaysShown) {
  std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.ifo", "VTS_01_1.VOB"});
  open();
  FileDialogResult ifo;
  ifo.paths = {paths[1]};
  // Answers are taken in the order of the dialogs: the VOB selection first, then the IFO. `select`
  // is not used because both must be queued before the one click.
  services.file_answers.push_back(chosen({paths[2]}, kOptionSequence));
  services.file_answers.push_back(ifo);
  view.click(kSelectButton);
  ASSERT_EQ(services.file_dialogs.size(), 2u);
  EXPECT_EQ(services.file_dialogs[1],
            (FakeServices::FileDialogCall{false, "ifo", "Ifo (*.ifo)|*.ifo||", 0x880004u, FileDialogTemplate::kNone}));
  EXPECT_FALSE(queried(paths[0])) << "no search without the option";
  // The chosen file by its full path, wherever the dialog leaves the current folder.
  EXPECT_EQ(*fi->ifo_path, paths[1]);
  ASSERT_NE(fi->source, nullptr);
}

// A selection that is refused or abandoned leaves the source in use where it was, with its paths
// (they name what the host saves), and the path box and the lists go on showing it. The user
// learns why, unless the user ended it.
TEST_F(SourceSelectionTest, ARefusedSelectionKeepsTheSourceInUseAndShowsIt) {
  // Each row fails at a different stage. `said` is a piece of the message and not its whole text,
  // so the wording around it may change; a null pointer asks for silence, as when the user closes
  // the IFO dialog.
  const struct {
    const char* what;
    std::vector<std::string> chosen;  // in the folder
    bool ifo_dialog_closed;           // no IFO beside the files, and the user closes the dialog
    bool out_of_memory;               // the opener fails
    const char* said;                 // in the message; nullptr: no message
  } cases[] = {
      {"no IFO chosen", {"OTHER/VTS_02_1.VOB"}, true, false, nullptr},
      {"a file of no kind", {"notes.txt"}, false, false, "notes.txt"},
      {"no memory for the new source", {"VTS_01_1.VOB"}, false, true, "not enough memory"},
      {"a gap in the sequence", {"GAP/VTS_01_1.VOB"}, false, false, "VTS_01_2.VOB"},
      // Neither indexed nor indexable: the cut IFO would give an index of no languages.
      {"a cut IFO and no index", {"CUT/VTS_01_1.VOB"}, false, false, "VTS_01_0.ifo: at byte "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.VOB", "notes.txt"});
    // The index makes the first source ready, so OK and "Save gif" are enabled before the refusal.
    // Without it the checks that they stay enabled would have nothing to show.
    write_file(folder + "/VTS_01_1.idx", kOneUnitIndexFile);
    for (const char* sub : {"OTHER", "GAP", "CUT"}) std::filesystem::create_directories(folder + "/" + sub);
    write_file(folder + "/OTHER/VTS_02_1.VOB", {0x00, 0x00, 0x01, 0xBA});
    // GAP holds files 1 and 3 without 2. The search from 1 finds 3 behind the missing one, and the
    // message has to name VTS_01_2.VOB.
    for (const char* name : {"GAP/VTS_01_1.VOB", "GAP/VTS_01_3.VOB", "CUT/VTS_01_1.VOB"}) {
      write_file(folder + "/" + name, {0x00, 0x00, 0x01, 0xBA});
    }
    // With an IFO in place the GAP row opens no IFO dialog, which leaves the missing VOB as the
    // one reason for the refusal.
    std::filesystem::copy_file(paths[0], folder + "/GAP/VTS_01_0.ifo");
    const std::vector<uint8_t> ifo = read_file(paths[0]);
    // Keeps the first 300 bytes, so the IFO from `make_files` must be at least that long, or the
    // end iterator would lie past the data. No index is written to CUT: with one, the cut IFO
    // alone would not be the case this row describes.
    write_file(folder + "/CUT/VTS_01_0.ifo", std::vector<uint8_t>(ifo.begin(), ifo.begin() + 300));
    open();
    select(chosen({paths[1]}, kBothOptions));
    // Compared by address afterwards: a refused selection must leave this very object installed,
    // not open an equal one in its place.
    SubpictureSource* in_use = fi->source;
    ASSERT_NE(in_use, nullptr);
    ASSERT_TRUE(view.enabled(kOkButton));
    const std::string shown = view.text(kSourceText);
    const std::vector<std::string> listed = view.control(kLanguageList).items;
    const std::string ifo_path = *fi->ifo_path;
    const std::string index_path = *fi->index_path;
    // Drops what the first selection may have said, so the count below belongs to the refused one.
    services.messages.clear();

    std::vector<std::string> chosen_paths;
    for (const std::string& name : c.chosen) chosen_paths.push_back(folder + "/" + name);
    services.file_answers.push_back(chosen(chosen_paths, kBothOptions));
    // The second answer goes to the IFO dialog, which opens because OTHER has no IFO. It must be
    // queued after the VOB selection.
    if (c.ifo_dialog_closed) services.file_answers.push_back(std::nullopt);
    if (c.out_of_memory) {
      // Fails in place of the real opener with an ordinary error value, so the row tests how the
      // dialog handles the failure without using up memory.
      services.opener = [](const SourceRequest& request) -> Result<OpenedSource> {
        return Error{request.paths.front(), -1, "not enough memory to open the subtitle source"};
      };
    }
    view.click(kSelectButton);
    // The rows after this one open their first source for real; a failing opener left in place
    // would stop them at the check for a source in use.
    services.opener = nullptr;
    EXPECT_EQ(fi->source, in_use);
    EXPECT_EQ(*fi->source_path, paths[1]);
    EXPECT_EQ(*fi->ifo_path, ifo_path);
    EXPECT_EQ(*fi->index_path, index_path);
    EXPECT_EQ(view.text(kSourceText), shown);
    EXPECT_EQ(view.control(kLanguageList).items, listed);
    EXPECT_TRUE(view.enabled(kOkButton));
    EXPECT_TRUE(view.enabled(kSaveGifButton));
    if (c.said == nullptr) {
      EXPECT_TRUE(services.messages.empty());
    } else {
      ASSERT_EQ(services.messages.size(), 1u);
      EXPECT_EQ(services.messages[0].kind, MessageKind::kError);
      EXPECT_NE(services.messages[0].text.find(c.said), std::string::npos) << services.messages[0].text;
    }
  }
}

// A disc's folder chosen by its VIDEO_TS.IFO whose title set lacks its IFO: taken (the VOB
// files can be indexed without one), and the IFO of the title before is not kept for it.
TEST_F(SourceSelectionTest, ATitleWithoutAnIfoKeepsNoneOfTheTitleBefore) {
  std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.VOB"});
  open();
  select(chosen({paths[1]}, kBothOptions));
  // Without a stored IFO path from the first title, the check for an empty path at the end would
  // prove nothing.
  ASSERT_EQ(*fi->ifo_path, paths[0]);
  const std::string disc = folder + "/DISC";
  std::filesystem::create_directories(disc);
  // Two files are copied and VTS_01_0.IFO is left out on purpose; VIDEO_TS.IFO is what gets
  // chosen, and the VOB makes the title usable.
  std::filesystem::copy_file(std::filesystem::path(sample_dvd_dir()) / "VIDEO_TS" / "VIDEO_TS.IFO",
                             disc + "/VIDEO_TS.IFO");
  std::filesystem::copy_file(std::filesystem::path(sample_dvd_dir()) / "VIDEO_TS" / "VTS_01_1.VOB",
                             disc + "/VTS_01_1.VOB");
  services.messages.clear();
  select(chosen({disc + "/VIDEO_TS.IFO"}, kBothOptions));
  ASSERT_NE(fi->source, nullptr);
  // The files found in the disc's folder are joined to it by the system's separator.
  EXPECT_EQ(fi->source->files().front().path, disc + platform::kPathSeparator + "VTS_01_1.VOB");
  EXPECT_EQ(*fi->ifo_path, "");
  // The index path moves to the new title even though the IFO path is emptied: it follows the VOB,
  // so a new index is written beside the right files.
  EXPECT_EQ(*fi->index_path, disc + platform::kPathSeparator + "VTS_01_1.idx");
  EXPECT_TRUE(view.enabled(kCreateIndexButton));
  ASSERT_EQ(services.messages.size(), 1u) << "the missing IFO is said";
  EXPECT_NE(services.messages[0].text.find("VTS_01_0.IFO"), std::string::npos) << services.messages[0].text;
}

TEST_F(SourceSelectionTest, AGifAfterAVobKeepsTheVobsPathsAndCannotBeIndexed) {
  std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.VOB", "SUBS.GIF"});
  open();
  select(chosen({paths[1]}, kBothOptions));
  ASSERT_TRUE(view.enabled(kCreateIndexButton));
  std::string made_from;
  // Set after the first selection, so it sees the GIF request and not the VOB's. It captures
  // locals by reference and must not be called once the test has returned.
  services.opener = [&](const SourceRequest& request) {
    made_from = request.paths.front();
    EXPECT_EQ(request.language, 0);
    EXPECT_EQ(request.progress, &report_progress);
    // The file is no container: it opens empty, and the test gives it two languages.
    Result<OpenedSource> opened = open_source(request);
    // A language code is two letters in one number, the first in the high byte: 0x66 0x72 is "fr"
    // and 0x65 0x6E is "en". They come back as the names in the language list.
    if (opened) opened->source->language_codes = {0x6672, 0x656E};
    return opened;
  };
  select(chosen({paths[2]}, kBothOptions));
  EXPECT_EQ(made_from, paths[2]);
  // A GIF brings no IFO or index path of its own, so both still name the VOB's files while the
  // path box already shows the GIF.
  EXPECT_EQ(*fi->ifo_path, paths[0]);
  EXPECT_EQ(*fi->index_path, folder + "/VTS_01_1.idx");
  EXPECT_EQ(language_names(), (std::vector<std::string>{"Francais", "English"}));
  EXPECT_EQ(view.list_selection(kLanguageList), 0);
  EXPECT_TRUE(view.enabled(kOkButton));
  EXPECT_TRUE(view.enabled(kSaveGifButton));
  EXPECT_FALSE(view.enabled(kCreateIndexButton));
  EXPECT_EQ(view.text(kSourceText), paths[2]);
}

TEST_F(SourceSelectionTest, AVobSubPairStartsWithTheSettingsOfItsIndexAndCannotBeIndexed) {
  fresh_folder();
  const std::string sub = folder + "/movie.sub";
  write_file(sub, join_packs(unit_packs(two_by_four_unit().build(), 0x20, 0)));
  // Both languages point at file position 0, so the single unit written to movie.sub serves them
  // both. In `tridx: 0010` the third digit is set, which makes the colour with index 2 the
  // transparent one.
  const std::string index =
      "# VobSub index file, v7 (do not modify this line!)\r\nsize: 720x576\r\n"
      "org: 30, -40\r\nforced subs: ON\r\nlangidx: 1\r\n"
      "custom colors: ON, tridx: 0010, colors: 112233, 445566, 778899, aabbcc\r\n"
      "id: de, index: 0\r\ntimestamp: 00:00:01:000, filepos: 000000000\r\n"
      "id: en, index: 1\r\ntimestamp: 00:00:02:000, filepos: 000000000\r\n";
  write_file(folder + "/movie.idx", std::vector<uint8_t>(index.begin(), index.end()));
  // Starts with values that differ from the index's, so that a setting which was not taken over
  // would show.
  fi->use_custom_colors = false;
  fi->offset_x = 5;
  open();
  select(chosen({sub}, kBothOptions));

  ASSERT_NE(fi->source, nullptr);
  EXPECT_FALSE(fi->source->can_index());
  EXPECT_EQ(language_names(), (std::vector<std::string>{"Deutsch", "English"}));
  // langidx: 1 selects the second language.
  EXPECT_EQ(view.list_selection(kLanguageList), 1);
  EXPECT_TRUE(view.enabled(kOkButton));
  EXPECT_TRUE(view.enabled(kSaveGifButton));
  EXPECT_FALSE(view.enabled(kCreateIndexButton));
  EXPECT_EQ(view.text(kSourceText), sub + " (VobSub pair)");
  // The index's settings, in the controls.
  EXPECT_EQ(view.position16(kXUpDown), 720 + 30);
  // The controls hold the offset plus the video size: 720 + 30 = 750 across and 576 - 40 = 536
  // down. Negative offsets thus become positions above zero.
  EXPECT_EQ(view.position16(kYUpDown), 576 - 40);
  EXPECT_TRUE(view.is_checked(kForcedOnlyCheck));
  EXPECT_TRUE(view.is_checked(kCustomColorsCheck));
  EXPECT_TRUE(fi->use_custom_colors);
  EXPECT_TRUE(view.enabled(kColorGroup));
  EXPECT_TRUE(view.is_checked(kFirstColorRadio + 2));
  // Brushes hold blue in the high byte and the index file red, so 112233 from the file is expected
  // as 0x332211 in the brush.
  for (int i = 0; i < kColorCount; ++i) {
    const uint32_t rgb = std::array<uint32_t, 4>{0x112233, 0x445566, 0x778899, 0xAABBCC}[static_cast<size_t>(i)];
    EXPECT_EQ(services.brush_color(fi->color_brushes[static_cast<size_t>(i)]), swap_red_blue(rgb)) << i;
  }
  // OK takes them as the controls hold them.
  view.click(kOkButton);
  // OK turns the positions back into offsets: 750 - 720 = 30, and below 536 - 576 = -40.
  EXPECT_EQ(fi->offset_x, 30);
  EXPECT_EQ(fi->offset_y, -40);
  EXPECT_TRUE(fi->forced_only);
  EXPECT_EQ(fi->transparent_color, 2);
  EXPECT_EQ(fi->custom_colors, (std::array<uint32_t, 4>{0x112233, 0x445566, 0x778899, 0xAABBCC}));
  EXPECT_EQ(fi->source->selected_substream(), 1);
}

TEST_F(SourceSelectionTest, AMatroskaFileIsASourceOfItsOwnWithItsTracksAsLanguages) {
  std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.VOB"});
  TrackSpec german;
  german.language = "ger";
  // In Matroska, compression 0 means zlib, so the block of this track is written through
  // `zlib_compress` while the French track, which sets no compression, carries the plain unit.
  // Both ways of storing a unit are covered.
  german.compression = 0;
  german.codec_private = idx_header("720x576", 0x3050A0);
  TrackSpec french;
  french.number = 2;
  // The second track gives its language as a BCP 47 tag and the first as a three-letter code; the
  // list has to name both. Its number, 2, must match the block written for it below.
  french.language_bcp47 = "fr";
  // The colour nibbles pick the palette entries 3, 2, 1 and 0, and each contrast nibble is at its
  // highest, so the four colours are fully opaque.
  const Bytes unit = two_by_four_unit().colors(0x3210).contrast(0xFFFF).stop_delay(90).build();
  const std::string mkv = folder + "/Film.mkv";
  write_file(
      mkv,
      join({ebml_header(),
            element(
                norvix::matroska::kSegment,
                join({element(norvix::matroska::kTracks, join({track_entry(german), track_entry(french)})),
                      element(norvix::matroska::kCluster, join({uint_element(norvix::matroska::kClusterTimestamp, 1000),
                                                                simple_block(1, 0, 0x80, zlib_compress(unit)),
                                                                simple_block(2, 0, 0x80, unit)}))}))}));
  open();
  // A VOB title goes in first, so the Matroska file has to replace a source of another kind
  // together with its path and its text.
  select(chosen({paths[1]}, kBothOptions));
  select(chosen({mkv}, kBothOptions));
  ASSERT_NE(dynamic_cast<MatroskaSource*>(fi->source), nullptr);
  EXPECT_EQ(*fi->source_path, mkv);
  EXPECT_EQ(view.text(kSourceText), mkv + " (Matroska file)");
  EXPECT_EQ(language_names(), (std::vector<std::string>{"Deutsch", "Francais"}));
  EXPECT_TRUE(view.enabled(kOkButton));
  EXPECT_TRUE(view.enabled(kSaveGifButton));
  EXPECT_FALSE(view.enabled(kCreateIndexButton));
  // Twice the width of 720 given in the track's own header, so the video size comes from the file
  // and not from the VOB before it.
  EXPECT_EQ(view.control(kXUpDown).range_max, 1440);
  // The colour buttons show the first unit's colours in the track's palette.
  for (BrushHandle brush : fi->color_brushes) {
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(services.brush_color(brush), swap_red_blue(0x3050A0));
  }
}

// A GIF needs no index, so it counts as ready even with no languages read: OK and "Save gif" are
// enabled over an empty list, and the source is not refused.
TEST_F(SourceSelectionTest, AGifThatCannotBeReadIsStillInstalled) {
  std::vector<std::string> paths = make_files({"broken.gif"});
  open();
  select(chosen({paths[0]}, kBothOptions));
  ASSERT_NE(fi->source, nullptr);
  EXPECT_TRUE(fi->source->language_codes.empty());
  EXPECT_TRUE(view.control(kLanguageList).items.empty());
  EXPECT_TRUE(view.enabled(kOkButton));
  EXPECT_TRUE(view.enabled(kSaveGifButton));
  EXPECT_FALSE(view.enabled(kCreateIndexButton));
}

TEST_F(SourceSelectionTest, AnExistingIndexMakesTheSourceReady) {
  std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.VOB"});
  write_file(folder + "/VTS_01_1.idx", kOneUnitIndexFile);
  fi->offset_x = 10;
  fi->offset_y = -20;
  open();
  select(chosen({paths[1]}, kBothOptions));
  ASSERT_NE(fi->source, nullptr);
  EXPECT_EQ(fi->source->entries[0].size(), 1u);
  EXPECT_EQ(language_names(), std::vector<std::string>{"English"});
  EXPECT_EQ(view.list_selection(kLanguageList), 0);
  EXPECT_TRUE(view.enabled(kOkButton));
  EXPECT_TRUE(view.enabled(kSaveGifButton));
  EXPECT_TRUE(view.enabled(kCreateIndexButton));
  // The up-down controls follow the new video size and the stored offsets.
  EXPECT_EQ(view.control(kXUpDown).range_max, 1440);
  // The position is the width plus the stored offset: 720 + 10 = 730.
  EXPECT_EQ(view.control(kXUpDown).position, 730);
  // The vertical range is turned round: its minimum is 2 * 576 = 1152, above the position of 576 -
  // 20 = 556.
  EXPECT_EQ(view.control(kYUpDown).range_min, 1152);
  EXPECT_EQ(view.control(kYUpDown).position, 556);

  // A position moved is the instance's offset at once, and the next selection keeps it.
  view.type(kXEdit, "100");
  view.type(kTimeEdit, "777");
  // Typing 100 stores 100 - 720 = -620. Selecting again computes the position from that offset,
  // 720 - 620 = 100, so the typed value survives.
  EXPECT_EQ(fi->offset_x, 100 - 720);
  select(chosen({paths[1]}, kBothOptions));
  EXPECT_EQ(view.control(kXUpDown).position, 100);
  EXPECT_EQ(view.text(kTimeEdit), "777") << "the time control is not touched";
}

TEST_F(SourceSelectionTest, TheColourButtonsTakeTheColoursOfTheFirstSubpicture) {
  std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.VOB"});
  // The buttons get brushes before the selection, so the test can see that replaced ones are
  // destroyed and not merely overwritten.
  for (size_t i = 0; i < 4; ++i) fi->color_brushes[i] = services.create_brush(0x00010101u * static_cast<uint32_t>(i));
  const auto old_brushes = fi->color_brushes;
  ScriptedSource* made = nullptr;
  services.opener = [&](const SourceRequest& request) {
    Result<OpenedSource> opened = open_source(request);
    // The real opener fills in the paths and the rest of the result, then its source is swapped
    // for the scripted one. `made` does not own it; it stays valid as long as the source remains
    // installed.
    if (opened) opened->source.reset(made = new ScriptedSource(request.language, request.progress, true));
    return opened;
  };
  open();
  select(chosen({paths[1]}, kBothOptions));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->last_decoded, 0);
  // colors {0x0F, 0xF1, 0x82, 0x3C}: palette entries 15, 1, 2 and 12, as platform colours.
  const int picked[4] = {15, 1, 2, 12};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(services.is_live_brush(old_brushes[i])) << i;
    ASSERT_NE(fi->color_brushes[i], nullptr);
    EXPECT_EQ(services.brush_color(fi->color_brushes[i]), swap_red_blue(made->palette[static_cast<size_t>(picked[i])]))
        << i;
    EXPECT_EQ(view.control(kFirstColorButton + static_cast<int>(i)).repaints, 1) << i;
  }
  EXPECT_EQ(services.brush_color(fi->color_brushes[1]), 0x0001AB10u);  // palette[1] = 0x0010AB01
  EXPECT_EQ(fi->custom_colors[1], 0x0010AB01u) << "custom colours are what the buttons show, for the host's preview";
}

TEST_F(SourceSelectionTest, AFirstSubpictureThatCannotBeDecodedKeepsTheBrushes) {
  std::vector<std::string> paths = make_files({"VTS_01_0.ifo", "VTS_01_1.VOB"});
  // One button has a brush and the other three have none, so the comparison covers both: a kept
  // handle and a null one that stays null.
  fi->color_brushes[2] = services.create_brush(0x00445566);
  const auto old_brushes = fi->color_brushes;
  services.opener = [&](const SourceRequest& request) {
    Result<OpenedSource> opened = open_source(request);
    if (opened) opened->source.reset(new ScriptedSource(request.language, request.progress, false));
    return opened;
  };
  open();
  // Counted after the dialog is open, so that the later comparison concerns the selection alone.
  const int created = services.brushes_created;
  select(chosen({paths[1]}, kBothOptions));
  EXPECT_EQ(fi->color_brushes, old_brushes);
  EXPECT_TRUE(services.is_live_brush(old_brushes[2]));
  EXPECT_EQ(services.brushes_created, created);
}

TEST_F(SourceSelectionTest, TheSampleDvdGivesItsPaletteToTheColourButtonsOnceIndexed) {
  copy_sample_dvd();
  open();
  select(chosen({folder + "/VTS_01_1.VOB"}, kBothOptions));
  ASSERT_NE(fi->source, nullptr);
  EXPECT_EQ(*fi->ifo_path, folder + "/VTS_01_0.ifo");
  EXPECT_EQ(fi->source->files().size(), 3u);
  EXPECT_EQ(view.text(kSourceText), folder + "/VTS_01_1.VOB (3x)");
  EXPECT_EQ(fi->source->video_width, 720);
  EXPECT_EQ(view.control(kXUpDown).range_max, 1440);
  EXPECT_FALSE(view.enabled(kOkButton));
  for (BrushHandle brush : fi->color_brushes) EXPECT_EQ(brush, nullptr) << "nothing decodes without an index";

  view.click(kCreateIndexButton);  // the worker runs at once here
  ASSERT_TRUE(view.enabled(kOkButton));
  // Chosen again so that the source is opened with the index just written; its first unit can then
  // be decoded and give the buttons their colours.
  select(chosen({folder + "/VTS_01_1.VOB"}, kBothOptions));
  EXPECT_TRUE(view.enabled(kOkButton));
  EXPECT_EQ(language_names(), (std::vector<std::string>{"English", "Deutsch", "Francais"}));
  const SubpictureSource& source = *fi->source;
  ASSERT_EQ(source.image.decoded_entry, 0);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_NE(fi->color_brushes[i], nullptr) << i;
    // The low nibble is the palette index and the high one the contrast, so the mask is needed:
    // 0xF1 would otherwise read entry 241.
    EXPECT_EQ(services.brush_color(fi->color_brushes[i]),
              swap_red_blue(source.picture_palette()[source.image.colors[i] & 0x0F]))
        << i;
  }
  // The English fill is yellow: one of the four buttons shows it.
  bool yellow = false;
  for (BrushHandle brush : fi->color_brushes) {
    const ColorValue c = services.brush_color(brush);  // 0x00BBGGRR
    // Yellow is strong red and green with little blue. In a brush colour red is the lowest byte,
    // so the test on the top byte is the one for blue.
    yellow |= (c & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) < 80;
  }
  EXPECT_TRUE(yellow);
}

TEST_F(SourceSelectionTest, NothingIsSelectedWhileAJobOwnsTheSource) {
  open();
  ui::worker_alive = true;  // a stopped worker that has not ended yet
  // The command goes straight to the dialog, so the refusal is tested in its handler and does not
  // depend on the state of the button.
  dialog().command(kSelectButton, Notification::kClicked);
  EXPECT_TRUE(services.file_dialogs.empty());
  // The flag lies outside the fixture and outlives this test; left set, it would block selections
  // in the tests that follow. The check above is an EXPECT, so this line is reached even when it
  // fails.
  ui::worker_alive = false;
}

// A source that comes only in part says so the moment it is chosen, in one message box: what
// is damaged, where, and what is kept. A whole source says nothing.
TEST_F(SourceSelectionTest, ASourceThatLoadsOnlyInPartSaysSoWhenChosen) {
  copy_sample_dvd();
  open();
  select(chosen({folder + "/VTS_01_1.VOB"}, kBothOptions));
  EXPECT_TRUE(services.messages.empty()) << "no index yet is no damage";
  view.click(kCreateIndexButton);
  select(chosen({folder + "/VTS_01_1.VOB"}, kBothOptions));
  ASSERT_TRUE(view.enabled(kOkButton));
  EXPECT_TRUE(services.messages.empty()) << services.messages.front().text;

  // A GIF container cut at 60 %: the languages and units before the cut, and a warning.
  const std::string whole = folder + "/all.gif";
  fi->source->progress = nullptr;  // the dialog's callback says stop when no job runs
  ASSERT_TRUE(save_gif(*fi->source, whole, true).ok());
  ASSERT_TRUE(file_exists(whole));
  std::vector<uint8_t> bytes = read_file(whole);
  // Keeps the first six tenths of the file, rounded down, so the beginning of the container stays
  // readable and the end is gone.
  bytes.resize(bytes.size() * 6 / 10);
  const std::string cut = folder + "/cut.gif";
  write_file(cut, bytes);
  select(chosen({cut}, kBothOptions));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].kind, MessageKind::kWarning);
  const std::string& said = services.messages[0].text;
  // A find position of 0 means that the message begins with the path and the place of the damage.
  EXPECT_EQ(said.find(cut + ": at byte "), 0u) << said;
  // Fewer than the three languages saved must remain, and the message has to give the same number
  // as the source holds, whatever the cut left.
  const size_t kept_languages = fi->source->language_codes.size();
  EXPECT_LT(kept_languages, 3u);
  EXPECT_NE(said.find(std::to_string(kept_languages) + " language(s)"), std::string::npos) << said;
  EXPECT_TRUE(view.enabled(kOkButton)) << "what came before the damage can be used";
  services.messages.clear();

  // An index made from other files: the VOB set changed since.
  std::vector<uint8_t> last = read_file(folder + "/VTS_01_3.VOB");
  // Grows the last VOB by 2048 bytes, the size of one DVD sector. The index was made before this,
  // so it no longer fits the set.
  last.resize(last.size() + 2048, 0);
  write_file(folder + "/VTS_01_3.VOB", last);
  select(chosen({folder + "/VTS_01_1.VOB"}, kBothOptions));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].kind, MessageKind::kWarning);
  EXPECT_NE(services.messages[0].text.find("VTS_01_3.VOB"), std::string::npos) << services.messages[0].text;
  EXPECT_NE(services.messages[0].text.find("\"Create index...\" builds it again"), std::string::npos);
  // An index that does not fit counts as none: unlike the cut GIF, nothing can be applied until it
  // is built again, which the enabled button allows.
  EXPECT_FALSE(view.enabled(kOkButton));
  EXPECT_TRUE(view.enabled(kCreateIndexButton));
}

}  // namespace
}  // namespace norvix::testing
