// The one source opener: kinds told by content (never a VobSub index for a title's index, nor
// the other way round), VIDEO_TS folders and their first title, VOB files without an IFO or
// with a cut one, and the index's state and reason as it loaded once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "source/gif/gif_subpicture_source.h"
#include "gif/gif_writer.h"
#include "source/opener/source_opener.h"
#include "platform/file.h"
#include "source/vobsub/vobsub_source.h"
#include "tests/support/temp_dir.h"

namespace norvix {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A path as the system shows it: the opener joins the files it finds with the system's
// separator, which on Windows is not the '/' of the test's own folders.
std::string shown(const std::string& path) { return platform::native_separators(path); }

const std::vector<uint8_t> kPackStart = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00};
const std::string kVobSubLine = "# VobSub index file, v7 (do not modify this line!)";

TEST(DetectSourceKind, TellsEachKindByItsContent) {
  const std::string dir = temp_dir();
  const struct {
    const char* name;
    std::vector<uint8_t> content;
    std::optional<SourceKind> kind;  // nothing: refused
    const char* error;               // part of the refusal
  } cases[] = {
      {"VTS_01_1.VOB", kPackStart, SourceKind::kVobFiles, ""},
      {"title.mpg", kPackStart, SourceKind::kVobFiles, ""},  // a program stream by any name
      {"subs.gif", bytes_of("GIF89a\x10\x00"), SourceKind::kGifContainer, ""},
      {"subs.dat", bytes_of("GIF89a\x10\x00"), SourceKind::kGifContainer, ""},
      {"movie.mkv", {0x1A, 0x45, 0xDF, 0xA3, 0x9F}, SourceKind::kMatroska, ""},
      {"movie.bin", {0x1A, 0x45, 0xDF, 0xA3, 0x9F}, SourceKind::kMatroska, ""},
      {"movie.idx", bytes_of(kVobSubLine + "\n# more\n"), SourceKind::kVobSub, ""},
      {"crlf.idx", bytes_of(kVobSubLine + "\r\nsize: 720x576\r\n"), SourceKind::kVobSub, ""},
      {"bom.idx", bytes_of("\xEF\xBB\xBF" + kVobSubLine + "\n"), SourceKind::kVobSub, ""},
      {"only.idx", bytes_of(kVobSubLine), SourceKind::kVobSub, ""},
      {"named.txt", bytes_of(kVobSubLine + "\n"), SourceKind::kVobSub, ""},
      // A title's own index is binary; it is refused as a source by its content.
      {"VTS_01_1.idx", {0x00, 0x00, 0xC8, 0x41, 0xD0, 0x02, 0x00, 0x00}, std::nullopt, "not a VobSub index"},
      {"other.idx", bytes_of("# Some index file, v7\n"), std::nullopt, "not a VobSub index"},
      {"older.idx", bytes_of("# VobSub index file, v6\n"), SourceKind::kVobSub, ""},  // its reader judges the version
      {"notes.txt", bytes_of("notes\n"), std::nullopt, "not a subtitle source"},
      {"empty.vob", {}, std::nullopt, "the file is empty"},
      // Content of no kind: the extension says what it was meant to be.
      {"damaged.vob", bytes_of("xxxx"), SourceKind::kVobFiles, ""},
      {"damaged.gif", bytes_of("xxxx"), SourceKind::kGifContainer, ""},
      {"damaged.webm", bytes_of("xxxx"), SourceKind::kMatroska, ""},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    write_file(path, c.content);
    Result<SourceKind> kind = detect_source_kind(path);
    if (c.kind) {
      ASSERT_TRUE(kind.ok()) << c.name << ": " << kind.error().message();
      EXPECT_EQ(*kind, *c.kind) << c.name;
    } else {
      ASSERT_FALSE(kind.ok()) << c.name;
      EXPECT_EQ(kind.error().file, path) << c.name;
      EXPECT_NE(kind.error().what.find(c.error), std::string::npos) << c.name << ": " << kind.error().what;
    }
  }
  Result<SourceKind> missing = detect_source_kind(dir + "/missing.vob");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), dir + "/missing.vob: no such file");
}

TEST(DetectSourceKind, AProgramStreamIsTheSubOfAVobSubPairOnlyBesideAVobSubIndex) {
  const std::string dir = temp_dir();
  // The .sub of a pair, given by either half.
  write_file(dir + "/movie.sub", kPackStart);
  write_file(dir + "/movie.idx", bytes_of(kVobSubLine + "\n"));
  EXPECT_EQ(*detect_source_kind(dir + "/movie.sub"), SourceKind::kVobSub);
  EXPECT_EQ(*detect_source_kind(dir + "/movie.idx"), SourceKind::kVobSub);
  // A VOB beside the title's own index stays a VOB, whatever the names.
  write_file(dir + "/VTS_01_1.VOB", kPackStart);
  write_file(dir + "/VTS_01_1.idx", {0x00, 0x00, 0xC8, 0x41, 0xD0, 0x02, 0x00, 0x00});
  EXPECT_EQ(*detect_source_kind(dir + "/VTS_01_1.VOB"), SourceKind::kVobFiles);
  // And a VOB beside a VobSub index of its name is that pair's .sub: the content decides.
  write_file(dir + "/VTS_02_1.VOB", kPackStart);
  write_file(dir + "/VTS_02_1.idx", bytes_of(kVobSubLine + "\n"));
  EXPECT_EQ(*detect_source_kind(dir + "/VTS_02_1.VOB"), SourceKind::kVobSub);
  EXPECT_TRUE(is_vobsub_index_file(dir + "/VTS_02_1.idx"));
  EXPECT_FALSE(is_vobsub_index_file(dir + "/VTS_01_1.idx"));
}

TEST(DetectSourceKind, AFolderIsADiscWhenItHoldsOne) {
  const std::string dir = temp_dir();
  fs::create_directories(dir + "/disc/VIDEO_TS");
  write_file(dir + "/disc/VIDEO_TS/video_ts.ifo", bytes_of("DVDVIDEO-VMG"));
  EXPECT_EQ(*detect_source_kind(dir + "/disc/VIDEO_TS"), SourceKind::kVideoTsFolder);
  EXPECT_EQ(*detect_source_kind(dir + "/disc"), SourceKind::kVideoTsFolder) << "the disc's root";
  fs::create_directories(dir + "/empty");
  Result<SourceKind> empty = detect_source_kind(dir + "/empty");
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().what.find("without a disc"), std::string::npos) << empty.error().what;
}

// Opening a copy of the sample title set (three languages, three VOB files, one title).
class OpenSource : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = testing::sample_dvd_dir() + "/VIDEO_TS";
    if (!fs::exists(sample_ + "/VTS_01_0.IFO")) GTEST_SKIP() << "no sample DVD in " << sample_;
    dir_ = temp_dir();
  }
  // The sample's files copied into `folder` (made), renamed to title set `title_set`.
  std::string copy_title(const std::string& folder, int title_set = 1, bool with_ifo = true) {
    fs::create_directories(folder);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "VTS_%02d_", title_set);
    for (const char* part : {"1.VOB", "2.VOB", "3.VOB", "0.IFO"}) {
      if (!with_ifo && std::string(part) == "0.IFO") continue;
      fs::copy_file(sample_ + "/VTS_01_" + part, folder + "/" + prefix + part);
    }
    return folder + "/" + prefix + "1.VOB";
  }
  static Result<OpenedSource> open(const std::vector<std::string>& paths) {
    SourceRequest request;
    request.paths = paths;
    return open_source(request);
  }

  std::string sample_;
  std::string dir_;
};

TEST_F(OpenSource, VobFilesFindTheirIfoSequenceAndVideoAndSayThereIsNoIndexYet) {
  const std::string vob = copy_title(dir_);
  Result<OpenedSource> opened = open({vob});
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->kind, SourceKind::kVobFiles);
  EXPECT_EQ(opened->source_path, vob);
  // Found as the file system names it (Windows keeps the name as asked for).
  EXPECT_TRUE(fs::equivalent(opened->ifo_path, dir_ + "/VTS_01_0.IFO")) << opened->ifo_path;
  EXPECT_FALSE(opened->ifo_problem);
  EXPECT_EQ(opened->source->files().size(), 3u);
  EXPECT_EQ(opened->source->language_codes.size(), 3u);
  EXPECT_TRUE(opened->video_probed);
  EXPECT_EQ(opened->source->video_width, 720);
  EXPECT_EQ(opened->index_path, dir_ + "/VTS_01_1.idx");
  EXPECT_EQ(opened->index_state, IndexState::kMissing);
  EXPECT_FALSE(opened->ready());
  EXPECT_TRUE(opened->vob_based());

  // Indexed once, the next opening loads it.
  ASSERT_TRUE(opened->title_source()->create_index(opened->index_path));
  Result<OpenedSource> again = open({vob});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->index_state, IndexState::kLoaded);
  EXPECT_TRUE(again->ready());
  EXPECT_FALSE(again->source->entries[0].empty());

  // The same index after a VOB file changed: refused, with the reason, from one load.
  fs::resize_file(dir_ + "/VTS_01_3.VOB", fs::file_size(dir_ + "/VTS_01_3.VOB") - 2048);
  Result<OpenedSource> stale = open({vob});
  ASSERT_TRUE(stale.ok());
  EXPECT_EQ(stale->index_state, IndexState::kRefused);
  ASSERT_TRUE(stale->index_problem);
  EXPECT_EQ(stale->index_problem->message(), dir_ + "/VTS_01_1.idx: VTS_01_3.VOB changed since the index was made");
}

// A title whose middle VOB file is missing or empty: reading its neighbours as one title
// would lose its units and frames without a word.
TEST_F(OpenSource, AGapInTheVobSequenceIsRefusedNamingTheMissingFile) {
  struct Case {
    const char* what;
    bool remove;  // else emptied
    bool folder;  // the VIDEO_TS folder opened, else its first VOB
  };
  const Case cases[] = {
      {"VTS_01_2.VOB removed", true, false},
      {"VTS_01_2.VOB empty", false, false},
      {"the folder of a title with a gap", true, true},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir_ + "/gap" + std::to_string(++made);
    const std::string vob = copy_title(folder);
    if (c.remove) {
      fs::remove(folder + "/VTS_01_2.VOB");
    } else {
      fs::resize_file(folder + "/VTS_01_2.VOB", 0);
    }
    Result<OpenedSource> opened = open({c.folder ? folder : vob});
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(shown(opened.error().file), shown(folder + "/VTS_01_2.VOB"));
    EXPECT_NE(opened.error().what.find("VTS_01_3.VOB follows it"), std::string::npos) << opened.error().what;
  }

  // The files the user lists without the sequence are read as listed; the end of a sequence
  // is no gap.
  const std::string vob = copy_title(dir_);
  fs::remove(dir_ + "/VTS_01_2.VOB");
  SourceRequest listed;
  listed.paths = {vob, dir_ + "/VTS_01_3.VOB"};
  listed.follow_sequence = false;
  Result<OpenedSource> as_listed = open_source(listed);
  ASSERT_TRUE(as_listed.ok()) << as_listed.error().message();
  EXPECT_EQ(as_listed->source->files().size(), 2u);
  fs::remove(dir_ + "/VTS_01_3.VOB");
  Result<OpenedSource> first_only = open({vob});
  ASSERT_TRUE(first_only.ok()) << first_only.error().message();
  EXPECT_EQ(first_only->source->files().size(), 1u);
}

TEST_F(OpenSource, AVobSubIndexWhereTheTitlesIndexWouldBeIsNeverLoadedAsOne) {
  const std::string vob = copy_title(dir_);
  const std::vector<uint8_t> vobsub = bytes_of(kVobSubLine + "\nsize: 720x576\n");
  write_file(dir_ + "/VTS_01_1.idx", vobsub);
  SourceRequest request;
  request.paths = {vob};
  request.kind = SourceKind::kVobFiles;  // the VOB asked for as VOB data
  Result<OpenedSource> opened = open_source(request);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->index_state, IndexState::kRefused);
  ASSERT_TRUE(opened->index_problem);
  EXPECT_NE(opened->index_problem->what.find("is a VobSub index"), std::string::npos) << opened->index_problem->what;
  EXPECT_EQ(read_file(dir_ + "/VTS_01_1.idx"), vobsub);
}

TEST_F(OpenSource, NotLoadingTheIndexLeavesTheTablesEmpty) {
  const std::string vob = copy_title(dir_);
  ASSERT_TRUE(open({vob})->title_source()->create_index(dir_ + "/VTS_01_1.idx"));
  SourceRequest request;
  request.paths = {vob};
  request.load_index = false;
  Result<OpenedSource> opened = open_source(request);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->index_state, IndexState::kNotLoaded);
  for (const auto& table : opened->source->entries) EXPECT_TRUE(table.empty());
}

TEST_F(OpenSource, AVobWithoutItsIfoStillSaysWhatTheVobFilesHold) {
  const std::string vob = copy_title(dir_, 1, false);
  Result<OpenedSource> opened = open({vob});
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_TRUE(opened->ifo_path.empty());
  ASSERT_TRUE(opened->ifo_problem);
  EXPECT_EQ(opened->ifo_problem->message(),
            vob + ": no IFO file beside it (looked for VTS_01_1.ifo and VTS_01_0.ifo to VTS_01_9.ifo)");
  EXPECT_TRUE(opened->source->language_codes.empty());
  // The video comes from the VOB's sequence header, not from the IFO.
  EXPECT_TRUE(opened->video_probed);
  EXPECT_EQ(opened->source->video_width, 720);
  EXPECT_EQ(opened->source->video_height, 576);
  EXPECT_EQ(opened->source->frame_rate, 25.0f);

  // An IFO named that is not there is a problem of its own, naming it.
  SourceRequest named;
  named.paths = {vob};
  named.ifo_path = dir_ + "/VTS_01_0.IFO";
  Result<OpenedSource> missing = open_source(named);
  ASSERT_TRUE(missing.ok());
  ASSERT_TRUE(missing->ifo_problem);
  EXPECT_EQ(missing->ifo_problem->message(), dir_ + "/VTS_01_0.IFO: no such IFO file, or it is empty");
}

TEST_F(OpenSource, ACutIfoSaysWhereItEndsAndTheVideoStillComesFromTheVob) {
  const std::string vob = copy_title(dir_);
  fs::resize_file(dir_ + "/VTS_01_0.IFO", 0x300);  // inside the subpicture attributes' area, before the chains
  Result<OpenedSource> opened = open({vob});
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_TRUE(fs::equivalent(opened->ifo_path, dir_ + "/VTS_01_0.IFO")) << opened->ifo_path;
  ASSERT_TRUE(opened->ifo_problem);
  EXPECT_EQ(opened->ifo_problem->file, opened->ifo_path);
  EXPECT_GE(opened->ifo_problem->offset, 0x300) << opened->ifo_problem->message();
  EXPECT_NE(opened->ifo_problem->what.find("the file ends before"), std::string::npos) << opened->ifo_problem->what;
  EXPECT_EQ(opened->source->language_codes.size(), 3u) << "what the cut IFO holds is used";
  EXPECT_TRUE(opened->video_probed);
  EXPECT_EQ(opened->source->video_width, 720);
}

TEST_F(OpenSource, AVideoTsFolderOpensItsFirstTitle) {
  const std::string folder = dir_ + "/disc/VIDEO_TS";
  copy_title(folder);
  fs::copy_file(sample_ + "/VIDEO_TS.IFO", folder + "/VIDEO_TS.IFO");
  for (const std::string& given : {folder, dir_ + "/disc", folder + "/"}) {
    Result<OpenedSource> opened = open({given});
    ASSERT_TRUE(opened.ok()) << given << ": " << opened.error().message();
    EXPECT_EQ(opened->kind, SourceKind::kVideoTsFolder) << given;
    EXPECT_TRUE(opened->vob_based());
    EXPECT_EQ(opened->title, 1);
    EXPECT_EQ(opened->title_set, 1);
    EXPECT_EQ(fs::path(opened->source_path).filename(), "VTS_01_1.VOB") << given;
    EXPECT_EQ(fs::path(opened->ifo_path).filename(), "VTS_01_0.IFO") << given;
    EXPECT_EQ(opened->source->files().size(), 3u) << given;
    EXPECT_EQ(opened->source->language_codes.size(), 3u) << given;
    EXPECT_EQ(fs::path(opened->index_path).filename(), "VTS_01_1.idx");
  }
  // Either IFO file of the disc stands for it: the manager's for the folder, a title set's
  // for that set's VOB files read with it.
  for (const std::string& ifo : {folder + "/VIDEO_TS.IFO", folder + "/VTS_01_0.IFO"}) {
    ASSERT_EQ(*detect_source_kind(ifo), SourceKind::kVideoTsFolder) << ifo;
    Result<OpenedSource> opened = open({ifo});
    ASSERT_TRUE(opened.ok()) << ifo << ": " << opened.error().message();
    EXPECT_EQ(shown(opened->source_path), shown(folder + "/VTS_01_1.VOB")) << ifo;
    EXPECT_EQ(shown(opened->ifo_path), shown(folder + "/VTS_01_0.IFO")) << ifo;
    EXPECT_EQ(opened->title_set, 1) << ifo;
    EXPECT_EQ(opened->source->files().size(), 3u) << ifo;
  }
  fs::copy_file(folder + "/VTS_01_0.IFO", dir_ + "/renamed.ifo");
  Result<OpenedSource> renamed = open({dir_ + "/renamed.ifo"});
  ASSERT_FALSE(renamed.ok());
  EXPECT_NE(renamed.error().what.find("not named VTS_NN_0.IFO"), std::string::npos) << renamed.error().what;
  // A title the disc does not have, asked for by number.
  SourceRequest request;
  request.paths = {folder};
  request.title = 2;
  Result<OpenedSource> second = open_source(request);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(shown(second.error().file), shown(folder + "/VIDEO_TS.IFO"));
  EXPECT_NE(second.error().what.find("no title 2 (the disc has 1 title(s))"), std::string::npos) << second.error().what;
}

TEST_F(OpenSource, TheFirstTitleIsInTheTitleSetThatVideoTsIfoNames) {
  const std::string folder = dir_ + "/VIDEO_TS";
  copy_title(folder, 1);
  copy_title(folder, 2);
  std::vector<uint8_t> manager = read_file(sample_ + "/VIDEO_TS.IFO");
  // The title table's sector at 0xC4; title 1's record from byte 8 of it, its title set in byte 6.
  const size_t table = 2048u * ((manager[0xC4] << 24) | (manager[0xC5] << 16) | (manager[0xC6] << 8) | manager[0xC7]);
  ASSERT_LT(table + 8 + 12, manager.size());
  manager[table + 8 + 6] = 2;
  write_file(folder + "/VIDEO_TS.IFO", manager);
  Result<OpenedSource> opened = open({folder});
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->title_set, 2);
  EXPECT_EQ(shown(opened->source_path), shown(folder + "/VTS_02_1.VOB"));
  EXPECT_EQ(shown(opened->ifo_path), shown(folder + "/VTS_02_0.IFO"));

  // Without VIDEO_TS.IFO: title set 1.
  fs::remove(folder + "/VIDEO_TS.IFO");
  Result<OpenedSource> plain = open({folder});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->title_set, 1);
  EXPECT_EQ(shown(plain->source_path), shown(folder + "/VTS_01_1.VOB"));
}

TEST_F(OpenSource, AFolderWhoseTitleSetLacksItsIfoSaysSo) {
  const std::string folder = dir_ + "/VIDEO_TS";
  copy_title(folder, 1, false);
  Result<OpenedSource> opened = open({folder});
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  ASSERT_TRUE(opened->ifo_problem);
  EXPECT_EQ(shown(opened->ifo_problem->file), shown(folder + "/VTS_01_0.IFO"));
  EXPECT_TRUE(opened->video_probed);
}

TEST_F(OpenSource, AGifContainerCarriesItsOwnTimesAndADamagedOneSaysWhereItStops) {
  const std::string vob = copy_title(dir_);
  Result<OpenedSource> title = open({vob});
  ASSERT_TRUE(title.ok());
  ASSERT_TRUE(title->title_source()->create_index(title->index_path));
  ASSERT_TRUE(save_gif(*title->source, dir_ + "/subs.gif", true).ok());

  Result<OpenedSource> gif = open({dir_ + "/subs.gif"});
  ASSERT_TRUE(gif.ok()) << gif.error().message();
  EXPECT_EQ(gif->kind, SourceKind::kGifContainer);
  EXPECT_EQ(gif->index_state, IndexState::kOwnTiming);
  EXPECT_TRUE(gif->ready());
  EXPECT_FALSE(gif->vob_based());
  EXPECT_FALSE(gif->damage);
  EXPECT_EQ(gif->source->language_codes.size(), 3u);

  // Cut in the middle: what came before is kept, and the damage is named.
  const uintmax_t size = fs::file_size(dir_ + "/subs.gif");
  fs::copy_file(dir_ + "/subs.gif", dir_ + "/cut.gif");
  fs::resize_file(dir_ + "/cut.gif", size * 6 / 10);
  Result<OpenedSource> cut = open({dir_ + "/cut.gif"});
  ASSERT_TRUE(cut.ok()) << cut.error().message();
  ASSERT_TRUE(cut->damage);
  EXPECT_EQ(cut->damage->file, dir_ + "/cut.gif");
  EXPECT_GT(cut->damage->offset, 0);

  // With nothing in it at all it is refused, unless the caller keeps it (the dialog does).
  write_file(dir_ + "/plain.gif", bytes_of("GIF89a\x04\x00\x04\x00\x00\x00\x00;"));
  Result<OpenedSource> plain = open({dir_ + "/plain.gif"});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().file, dir_ + "/plain.gif");
  SourceRequest keep;
  keep.paths = {dir_ + "/plain.gif"};
  keep.keep_unreadable_container = true;
  Result<OpenedSource> kept = open_source(keep);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(kept->damage);

  // A container is a source by itself, first or after VOB files.
  for (const std::vector<std::string>& paths :
       {std::vector<std::string>{dir_ + "/subs.gif", vob}, std::vector<std::string>{vob, dir_ + "/subs.gif"}}) {
    Result<OpenedSource> two = open(paths);
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.error().file, dir_ + "/subs.gif");
    EXPECT_NE(two.error().what.find("a GIF container is a source by itself"), std::string::npos) << two.error().what;
  }
}

TEST_F(OpenSource, TheFirstStreamIsTheFirstLanguagesSubstreamOrTheOneAskedFor) {
  const std::string vob = copy_title(dir_);
  SourceRequest request;
  request.paths = {vob};
  request.language = 2;
  EXPECT_EQ(open_source(request)->source->selected_substream(), 2);
  request.substream = 5;
  EXPECT_EQ(open_source(request)->source->selected_substream(), 5);
}

TEST(OpenSourceRefusals, NamesTheFileAndWhatIsWrong) {
  const std::string dir = temp_dir();
  SourceRequest none;
  EXPECT_FALSE(open_source(none).ok());
  SourceRequest missing;
  missing.paths = {dir + "/VTS_01_1.VOB"};
  Result<OpenedSource> opened = open_source(missing);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), dir + "/VTS_01_1.VOB: no such file");
  // A GIF needs its maker from the layer above; without one it is refused, not crashed.
  write_file(dir + "/subs.gif", bytes_of("GIF89a"));
  SourceRequest gif;
  gif.paths = {dir + "/subs.gif"};
  EXPECT_FALSE(open_source(gif).ok());
}

}  // namespace
}  // namespace norvix
